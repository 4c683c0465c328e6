"""The ten collectible cards, their name pictures (two styles), thumbnails and milestone texts."""

import math
import random

from PIL import Image, ImageChops, ImageDraw, ImageFilter

import common as c

CARD_W, CARD_H = 440, 640  # the carousel assumes pictures 640 pixels high

# number -> (character, name, title, rarity, colours (top, bottom, accent), motif emoji, line)
CARDS = {
    1: ("🧚", "铃兰", "花仙", 3, ((255, 190, 220), (140, 220, 160), (240, 90, 150)), "🌸",
        "在花间跳舞的小仙子"),
    2: ("🧜\u200d♀️", "珊瑚", "人鱼", 3, ((120, 230, 240), (40, 110, 210), (20, 150, 200)), "🫧",
        "深海里唱歌的人鱼"),
    3: ("🧝\u200d♀️", "月弥", "精灵", 3, ((220, 210, 255), (120, 150, 230), (110, 90, 210)), "🍃",
        "守护森林的月光精灵"),
    4: ("🧙\u200d♀️", "星璃", "魔女", 4, ((130, 120, 250), (40, 30, 120), (90, 70, 220)), "✨",
        "会把星星变成糖果"),
    5: ("👸", "蜜桃", "公主", 4, ((255, 224, 170), (255, 150, 140), (240, 140, 40)), "👑",
        "最爱甜点的小公主"),
    6: ("🦸\u200d♀️", "雷光", "英雄", 4, ((255, 120, 120), (60, 90, 220), (220, 50, 70)), "⚡",
        "速度比闪电还快"),
    7: ("🥷", "夜影", "忍者", 4, ((120, 100, 170), (30, 24, 60), (100, 70, 170)), "🌙",
        "来无影去无踪"),
    8: ("🧛\u200d♀️", "绯夜", "血族", 5, ((250, 110, 130), (70, 10, 40), (190, 20, 60)), "🦇",
        "只在月夜出现的贵族"),
    9: ("👩\u200d🚀", "星航", "宇航员", 5, ((90, 120, 230), (10, 16, 60), (60, 120, 255)), "🪐",
        "梦想飞向每一颗星"),
    10: ("👩\u200d🍳", "糖糖", "甜点师", 5, ((255, 230, 150), (255, 140, 180), (250, 110, 140)),
         "🧁", "做的蛋糕会发光"),
}


def card(n):
    ch, name, title, rarity, (top, bottom, accent), motif, line = CARDS[n]
    name, title, line = c.tr(name), c.tr(title), c.tr(line)
    W, H = CARD_W, CARD_H
    img = c.canvas(W, H)
    m = c.rrect_mask(W, H, 34)
    # outer golden frame
    c.fill_mask(img, m, c.vgradient(W, H, (255, 236, 150), (214, 140, 30)))
    inner = Image.new("L", (W, H), 0)
    inner.paste(c.rrect_mask(W - 24, H - 24, 26), (12, 12))
    art = c.vgradient(W, H, top, bottom)
    # soft light rays from behind the character
    rays = Image.new("L", (W, H), 0)
    d = ImageDraw.Draw(rays)
    cx, cy = W / 2, 270
    for i in range(16):
        a0 = math.radians(i * 22.5)
        a1 = a0 + math.radians(9)
        d.polygon([(cx, cy), (cx + 700 * math.cos(a0), cy + 700 * math.sin(a0)),
                   (cx + 700 * math.cos(a1), cy + 700 * math.sin(a1))], fill=60)
    art.alpha_composite(Image.new("RGBA", (W, H), (255, 255, 255, 255)), (0, 0)) if False else None
    c.fill_mask(art, rays.filter(ImageFilter.GaussianBlur(3)), (255, 255, 255, 255))
    glow = c.ellipse_mask(W, W, 40).filter(ImageFilter.GaussianBlur(30))
    g = Image.new("L", (W, H), 0)
    g.paste(glow, (0, cy - W // 2))
    c.fill_mask(art, g, (255, 255, 240, 200))
    # scattered motif emoji
    rnd = random.Random(n * 7919)
    for _ in range(9):
        x, y = rnd.randint(30, W - 30), rnd.randint(40, 470)
        if abs(x - cx) < 130 and abs(y - cy) < 150:
            continue
        mo = c.emoji(motif, rnd.randint(26, 44))
        mo.putalpha(mo.getchannel("A").point(lambda v: v * 150 // 255))
        c.paste_center(art, mo, x, y)
    c.fill_mask(img, inner, art)
    # the character, as a sticker with a white outline
    fig = c.emoji(ch, 290, outline=7, sharpen=True)
    sh = Image.new("L", (W, H), 0)
    sh.paste(fig.getchannel("A"), (int(cx - fig.width / 2), int(cy - fig.height / 2) + 8))
    img.alpha_composite(c.shadow_of(sh, blur=8, offset=(0, 0), alpha=110))
    c.paste_center(img, fig, cx, cy)
    # number badge and stars
    badge = c.canvas(96, 44)
    c.fill_mask(badge, c.rrect_mask(96, 44, 22), (255, 255, 255, 230))
    c.draw_text(badge, (48, 22), f"No.{n}", 24, accent, 0)
    img.alpha_composite(badge, (26, 26))
    for i in range(rarity):
        c.paste_center(img, c.emoji("⭐", 30), W - 40 - i * 30, 48)
    # name plate
    # The line is drawn large: the card is shown at 0.65 to 0.72 of this size,
    # where it must still read as text (at least about 20 design units).
    plate_w, plate_h = 408, 136
    plate = c.panel(plate_w, plate_h, r=24, top=(255, 252, 240), bottom=(255, 236, 206),
                    rim=accent, rim_w=5, margin=10)
    c.draw_text(plate, (plate.width / 2, 50), name, 48, c.INK, 3, (255, 255, 255))
    text = f"{title} · {line}"
    c.draw_text(plate, (plate.width / 2, 106), text, c.fit_text_size(text, plate_w - 44, 30), c.INK,
                0)
    c.paste_center(img, plate, W / 2, H - 100)
    return img


def name_collection(n):
    """Name picture of the collection page: a ribbon with title and name."""
    ch, name, title, rarity, (top, bottom, accent), motif, line = CARDS[n]
    name, title = c.tr(name), c.tr(title)
    W, H = 400, 84
    img = c.canvas(W, H)
    rib = c.poly_mask(W, H, [(0, 12), (30, 42), (0, 72), (W, 72), (W - 30, 42), (W, 12)])
    c.fill_mask(img, rib, c.mix(accent, (0, 0, 0), 0.25))
    body = Image.new("L", (W, H), 0)
    body.paste(c.rrect_mask(W - 70, H - 6, 20), (35, 0))
    img.alpha_composite(c.shadow_of(body, blur=3, offset=(0, 3), alpha=90))
    c.fill_mask(img, body, c.vgradient(W, H, c.mix(accent, (255, 255, 255), 0.35), accent))
    c.draw_text(img, (W / 2, 38), f"{title} · {name}", 36, (255, 255, 255), 3,
                c.mix(accent, (0, 0, 0), 0.45))
    return img


def name_draw(n):
    """Name picture of the card-draw overlay: golden outlined letters in book-title marks."""
    ch, name, title, *_ = CARDS[n]
    return c.label(c.quoted(name), 48, fill=(255, 236, 120), stroke=4, stroke_fill=(150, 60, 10))


def thumbnail(n):
    """Button picture of a card in the collection strip."""
    tw, th = 110, 160
    img = card(n).resize((tw, th), Image.LANCZOS)
    return img


def gather(k):
    text = {1: "集齐 5 张萌娘卡，达成收集成就！",
            2: "集齐全部 10 张萌娘卡，你就是收藏大师！"}[k]
    W, H = 520, 64
    img = c.canvas(W, H)
    c.fill_mask(img, c.rrect_mask(W, H, 32), (120, 40, 160, 200))
    size = c.fit_text_size(text, W - 70, 28, 2)
    c.paste_center(img, c.emoji("🏆", 36), 36, H / 2)
    c.draw_text(img, (W / 2 + 18, H / 2), text, size, (255, 236, 120), 2, (90, 20, 90))
    return img


def generate():
    out = []
    for n in CARDS:
        out.append(c.save(card(n), f"images/sg_niang_card_{n}.png", quantize=True))
        out.append(c.save(name_collection(n), f"images/ncil_txt_cardName_{n}.png"))
        out.append(c.save(name_draw(n), f"images/dncl_txt_niangCard_name_{n}.png"))
        out.append(c.save(thumbnail(n), f"images/ncil_btn_card_{n}.png"))
    for k in (1, 2):
        out.append(c.save(gather(k), f"images/sg_txt_wz_gather_{k}.png"))
    return out


if __name__ == "__main__":
    generate()
