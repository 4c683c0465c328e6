"""Board pictures: the ten tile types in three looks, the selection frame, the burst and the slot.

Each type differs in three ways at once, so that colour-blind players (red-green) still tell them
apart at a glance: the animal, the shape of the badge behind it, and the badge's colour (the
colours also differ in lightness).
"""

import math

from PIL import Image, ImageChops, ImageFilter

import common as c

TILE = 90  # picture size; tiles sit on a 95-unit pitch, leaving a 5-unit gap

# type number -> (animal, badge shape, badge colour, name for the contact sheet)
TYPES = {
    1: ("🐼", "circle", (64, 156, 255), "熊猫 圆形 蓝"),
    2: ("🐸", "hexagon", (30, 176, 120), "青蛙 六边形 青绿"),
    3: ("🐷", "heart", (255, 120, 178), "小猪 心形 粉"),
    4: ("🐵", "square", (214, 98, 20), "猴子 方形 橙棕"),
    5: ("🐰", "diamond", (156, 104, 236), "兔子 菱形 紫"),
    6: ("🐯", "star", (255, 184, 0), "老虎 星形 金黄"),
    7: ("🐤", "triangle", (250, 232, 60), "小鸡 三角 柠檬黄"),
    8: ("🐧", "cross", (36, 56, 140), "企鹅 十字 深蓝"),
    9: ("🐳", "flower", (40, 200, 230), "鲸鱼 花形 天青"),
    10: ("🦄", "moon", (210, 40, 90), "独角兽 月牙 玫红"),
}


def _poly_regular(n, cx, cy, r, rot=-90):
    return [(cx + r * math.cos(math.radians(rot + 360 * i / n)),
             cy + r * math.sin(math.radians(rot + 360 * i / n))) for i in range(n)]


def badge_mask(shape, size):
    """An L mask of the badge shape filling a size x size square."""
    s = size
    cx = cy = s / 2
    if shape == "circle":
        return c.ellipse_mask(s, s, s * 0.06)
    if shape == "square":
        return c.rrect_mask(s, s, s * 0.14, s * 0.08)
    if shape == "hexagon":
        return c.poly_mask(s, s, _poly_regular(6, cx, cy, s * 0.5, 0))
    if shape == "diamond":
        return c.poly_mask(s, s, [(cx, 0), (s, cy), (cx, s), (0, cy)])
    if shape == "triangle":
        return c.poly_mask(s, s, [(cx, s * 0.02), (s, s * 0.9), (0, s * 0.9)])
    if shape == "star":
        pts = []
        for i in range(10):
            r = s * 0.52 if i % 2 == 0 else s * 0.25
            a = math.radians(-90 + 36 * i)
            pts.append((cx + r * math.cos(a), cy + 2 + r * math.sin(a)))
        return c.poly_mask(s, s, pts)
    if shape == "cross":
        def fn(d, k):
            t = s * 0.34
            d.rounded_rectangle([(cx - t / 2) * k, 0, (cx + t / 2) * k, s * k - 1], radius=8 * k,
                                fill=255)
            d.rounded_rectangle([0, (cy - t / 2) * k, s * k - 1, (cy + t / 2) * k], radius=8 * k,
                                fill=255)
        return c.shape_mask(s, s, fn)
    if shape == "heart":
        def fn(d, k):
            r = s * 0.27
            d.ellipse([(cx - 2 * r) * k, s * 0.08 * k, cx * k + 2, (s * 0.08 + 2 * r) * k], fill=255)
            d.ellipse([cx * k - 2, s * 0.08 * k, (cx + 2 * r) * k, (s * 0.08 + 2 * r) * k], fill=255)
            d.polygon([((cx - 2 * r + 1) * k, (s * 0.08 + r * 1.25) * k),
                       ((cx + 2 * r - 1) * k, (s * 0.08 + r * 1.25) * k), (cx * k, s * 0.98 * k)],
                      fill=255)
        return c.shape_mask(s, s, fn)
    if shape == "flower":
        def fn(d, k):
            pr = s * 0.2
            for i in range(8):
                a = math.radians(22.5 + 45 * i)
                px, py = cx + s * 0.3 * math.cos(a), cy + s * 0.3 * math.sin(a)
                d.ellipse([(px - pr) * k, (py - pr) * k, (px + pr) * k, (py + pr) * k], fill=255)
            d.ellipse([(cx - s * 0.34) * k, (cy - s * 0.34) * k, (cx + s * 0.34) * k,
                       (cy + s * 0.34) * k], fill=255)
        return c.shape_mask(s, s, fn)
    if shape == "moon":
        def fn(d, k):
            d.ellipse([0, 0, s * k - 1, s * k - 1], fill=255)
            d.ellipse([s * 0.36 * k, -s * 0.12 * k, s * 1.18 * k, s * 0.72 * k], fill=0)
        return c.shape_mask(s, s, fn)
    raise ValueError(shape)


def _badge(shape, color, size, light=0.0):
    """Coloured badge with a white outline and a soft top highlight."""
    pad = 4
    S = size + 2 * pad
    img = c.canvas(S, S)
    m = Image.new("L", (S, S), 0)
    m.paste(badge_mask(shape, size), (pad, pad))
    outline = c.grow(m, 3).filter(ImageFilter.GaussianBlur(0.6))
    c.fill_mask(img, outline, (255, 255, 255))
    top = c.mix(color, (255, 255, 255), 0.35 + light * 0.6)
    bottom = c.mix(color, (0, 0, 0), 0.12 * (1 - light))
    c.fill_mask(img, m, c.vgradient(S, S, top, bottom))
    return img


def tile(type_no, look):
    animal, shape, color, _ = TYPES[type_no]
    img = c.canvas(TILE, TILE)
    lift = -2 if look == "selected" else 0
    # body with a darker lower edge for thickness, and a soft shadow below
    body = Image.new("L", (TILE, TILE), 0)
    body.paste(c.rrect_mask(84, 84, 16), (3, 3 + lift))
    img.alpha_composite(c.shadow_of(body, blur=2, offset=(0, 3), alpha=110))
    if look == "normal":
        rim, face_top, face_bottom = (222, 176, 120), (255, 253, 246), (250, 236, 210)
    elif look == "selected":
        rim, face_top, face_bottom = (240, 150, 20), (255, 252, 214), (255, 226, 120)
    else:
        rim, face_top, face_bottom = (255, 236, 170), (255, 255, 255), (255, 248, 224)
    c.fill_mask(img, body, rim)
    face = Image.new("L", (TILE, TILE), 0)
    face.paste(c.rrect_mask(78, 76, 13), (6, 5 + lift))
    grad = c.canvas(TILE, TILE)
    grad.paste(c.vgradient(78, 76, face_top, face_bottom), (6, 5 + lift))
    c.fill_mask(img, face, grad)
    if look == "selected":
        ring = ImageChops.subtract(face, c.grow(face, 0).filter(ImageFilter.MinFilter(7)))
        c.fill_mask(img, ring, (255, 196, 30, 255))
    cx, cy = TILE / 2, 43 + lift
    badge = _badge(shape, color, 70 if look != "selected" else 72,
                   light=0.55 if look == "destroy" else (0.1 if look == "selected" else 0.0))
    c.paste_center(img, badge, cx, cy)
    em = c.emoji(animal, 50 if look != "selected" else 54, outline=2)
    if look == "destroy":
        em = em.copy()
        a = em.getchannel("A").point(lambda v: v * 200 // 255)
        white = Image.new("RGBA", em.size, (255, 255, 255, 255))
        em = Image.blend(em, white, 0.35)
        em.putalpha(a)
    c.paste_center(img, em, cx, cy + 1)
    if look == "destroy":
        for (sx, sy, sz) in ((20, 18, 22), (70, 22, 18), (68, 70, 20), (22, 68, 16)):
            c.paste_center(img, c.emoji("✨", sz), sx, sy + lift)
    return img


def selected_frame():
    """Glow ring behind a selected tile (it peeks out around the tile)."""
    S = 106
    img = c.canvas(S, S)
    outer = Image.new("L", (S, S), 0)
    outer.paste(c.rrect_mask(98, 98, 22), (4, 4))
    glow = outer.filter(ImageFilter.GaussianBlur(4))
    c.fill_mask(img, glow, (255, 230, 60, 255))
    ring = ImageChops.subtract(outer, c.rrect_mask(S, S, 18, 9))
    c.fill_mask(img, ring, (255, 170, 0, 255))
    return img


def boom_bg():
    """Golden starburst that pulses behind a tile while it is destroyed."""
    S = 128
    img = c.canvas(S, S)
    cx = cy = S / 2
    pts = []
    for i in range(24):
        r = S * 0.5 if i % 2 == 0 else S * 0.28
        a = math.radians(360 * i / 24)
        pts.append((cx + r * math.cos(a), cy + r * math.sin(a)))
    rays = c.poly_mask(S, S, pts).filter(ImageFilter.GaussianBlur(1.2))
    c.fill_mask(img, rays, (255, 214, 60, 230))
    core = c.ellipse_mask(S, S, S * 0.18).filter(ImageFilter.GaussianBlur(6))
    c.fill_mask(img, core, (255, 255, 230, 255))
    return img


def bottom_slot():
    """The empty-cell slot drawn under every tile: a soft inset square."""
    S = 92
    img = c.canvas(S, S)
    m = c.rrect_mask(88, 88, 16)
    full = Image.new("L", (S, S), 0)
    full.paste(m, (2, 2))
    c.fill_mask(img, full, (60, 30, 120, 70))
    inner = ImageChops.subtract(full, c.grow(Image.new("L", (S, S), 0), 0))
    edge = ImageChops.subtract(full, full.filter(ImageFilter.MinFilter(5)))
    c.fill_mask(img, edge, (255, 255, 255, 90))
    del inner
    return img


def generate():
    out = []
    for n in TYPES:
        for look in ("normal", "selected", "destroy"):
            out.append(c.save(tile(n, look), f"images/icon_{look}_{n}.png"))
    out.append(c.save(selected_frame(), "images/icon_selected_kuang.png"))
    out.append(c.save(boom_bg(), "images/icon_boom_animationBg.png"))
    out.append(c.save(bottom_slot(), "images/icon_bottom_bg_k.png"))
    return out


if __name__ == "__main__":
    generate()
