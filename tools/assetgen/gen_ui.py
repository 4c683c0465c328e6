"""Screen pictures: backgrounds, panels, buttons, heads, bars, signs, alerts, toasts and texts.

Every text a player reads on an alert, toast, sign or button is drawn into its picture, in Chinese.
"""

import math
import random

from PIL import Image, ImageChops, ImageDraw, ImageFilter

import common as c

W, H = 720, 1280


# ---------------------------------------------------------------- backgrounds
def screen_bg(top, bottom, seed, motifs=(), pattern_alpha=26):
    img = c.vgradient(W, H, top, bottom)
    rnd = random.Random(seed)
    bub = Image.new("L", (W, H), 0)
    d = ImageDraw.Draw(bub)
    for _ in range(26):
        r = rnd.randint(18, 90)
        x, y = rnd.randint(-40, W + 40), rnd.randint(-40, H + 40)
        d.ellipse([x - r, y - r, x + r, y + r], fill=rnd.randint(14, 34))
    c.fill_mask(img, bub.filter(ImageFilter.GaussianBlur(2)), (255, 255, 255, 255))
    # a faint diagonal pattern of small rounded squares, like tiles
    pat = Image.new("L", (W, H), 0)
    d = ImageDraw.Draw(pat)
    for gy in range(-1, H // 80 + 2):
        for gx in range(-1, W // 80 + 2):
            x = gx * 80 + (40 if gy % 2 else 0)
            y = gy * 80
            d.rounded_rectangle([x, y, x + 26, y + 26], radius=7, fill=pattern_alpha)
    c.fill_mask(img, pat, (255, 255, 255, 255))
    for i, m in enumerate(motifs):
        e = c.emoji(m, rnd.randint(40, 64))
        e.putalpha(e.getchannel("A").point(lambda v: v * 70 // 255))
        c.paste_center(img, e, rnd.randint(40, W - 40), rnd.randint(60, H - 60))
    return img


def dim_bg():
    """Full-screen dimming picture behind alerts (50 % black)."""
    return Image.new("RGBA", (W, H), (0, 0, 0, 128))


def board_bg():
    """Translucent board panel: covers the link line's reach around the 7 x 10 tiles."""
    w, h = 700, 990
    img = c.canvas(w, h)
    m = c.rrect_mask(w, h, 30)
    c.fill_mask(img, m, (255, 255, 255, 64))
    edge = ImageChops.subtract(m, m.filter(ImageFilter.MinFilter(7)))
    c.fill_mask(img, edge, (255, 255, 255, 150))
    return img


# ---------------------------------------------------------------- heads
def head_set(prefix_mask, prefix_head, prefix_frame, d, frame_d, bg, ch="🧑"):
    return {
        prefix_mask: c.disc_mask_image(d),
        prefix_head: c.default_head(d, bg[0], bg[1], ch),
        prefix_frame: c.ring_frame(frame_d, d - 6),
    }


def loading_spinner():
    S = 52
    img = c.canvas(S, S)
    ring = ImageChops.subtract(c.ellipse_mask(S, S, 2), c.ellipse_mask(S, S, 10))
    c.fill_mask(img, ring, (255, 255, 255, 90))
    arc = c.shape_mask(S, S, lambda d, k: d.pieslice([2 * k, 2 * k, (S - 2) * k, (S - 2) * k],
                                                     -90, 30, fill=255))
    c.fill_mask(img, ImageChops.multiply(ring, arc), (255, 255, 255, 255))
    return img


# ---------------------------------------------------------------- bars
def bar(w, h, top, bottom, stripes=True):
    img = c.canvas(w, h)
    m = c.rrect_mask(w, h, h // 2)
    c.fill_mask(img, m, c.vgradient(w, h, top, bottom))
    if stripes:
        st = Image.new("L", (w, h), 0)
        d = ImageDraw.Draw(st)
        for x in range(-h, w + h, 22):
            d.polygon([(x, h), (x + 10, h), (x + 10 + h, 0), (x + h, 0)], fill=40)
        c.fill_mask(img, ImageChops.multiply(st, m), (255, 255, 255, 255))
    gl = Image.new("L", (w, h), 0)
    gl.paste(c.rrect_mask(w - 8, max(3, h // 3), h // 6), (4, 2))
    c.fill_mask(img, ImageChops.multiply(gl, m), (255, 255, 255, 110))
    return img


def track(w, h, color=(50, 26, 100, 150), rim=(255, 255, 255, 200)):
    img = c.canvas(w, h)
    m = c.rrect_mask(w, h, h // 2)
    c.fill_mask(img, m, rim)
    inner = Image.new("L", (w, h), 0)
    inner.paste(c.rrect_mask(w - 6, h - 6, h // 2 - 3), (3, 3))
    c.fill_mask(img, inner, color)
    return img


# ---------------------------------------------------------------- signs, tips, texts
def big_sign(text, size, fill, stroke_fill, glow):
    lab = c.label(text, size, fill=fill, stroke=6, stroke_fill=stroke_fill, pad=30)
    g = lab.getchannel("A").filter(ImageFilter.GaussianBlur(12))
    img = c.canvas(*lab.size)
    c.fill_mask(img, g, glow)
    img.alpha_composite(lab)
    return img


def pill_text(text, w, h, size=26, bg=(60, 30, 110, 190), fg=(255, 255, 255), icon=None,
              stroke=0, stroke_fill=(0, 0, 0)):
    img = c.canvas(w, h)
    c.fill_mask(img, c.rrect_mask(w, h, h // 2), bg)
    tx = w / 2
    avail = w - h
    if icon:
        ico = c.emoji(icon, int(h * 0.62))
        c.paste_center(img, ico, h * 0.55, h / 2)
        tx = w / 2 + h * 0.3
        avail -= ico.width
    size = c.fit_text_size(text, avail, size, stroke)
    c.draw_text(img, (tx, h / 2), text, size, fg, stroke, stroke_fill)
    return img


def result_sign(win):
    w, h = 480, 210
    img = c.canvas(w, h)
    col = (255, 176, 20) if win else (130, 130, 160)
    dark = (190, 90, 0) if win else (80, 80, 110)
    rib = c.poly_mask(w, h, [(0, 96), (60, 130), (0, 170), (120, 170), (120, 96)])
    rib2 = c.poly_mask(w, h, [(w, 96), (w - 60, 130), (w, 170), (w - 120, 170), (w - 120, 96)])
    c.fill_mask(img, rib, dark)
    c.fill_mask(img, rib2, dark)
    body = Image.new("L", (w, h), 0)
    body.paste(c.rrect_mask(340, 110, 26), (70, 70))
    img.alpha_composite(c.shadow_of(body, blur=5, offset=(0, 5), alpha=110))
    c.fill_mask(img, body, c.vgradient(w, h, c.mix(col, (255, 255, 255), 0.35), col))
    if win:
        c.paste_center(img, c.emoji("👑", 76), w / 2, 40)
        for x, y in ((70, 40), (410, 44), (120, 20), (360, 18)):
            c.paste_center(img, c.emoji("✨", 30), x, y)
    else:
        c.paste_center(img, c.emoji("💧", 46), w / 2 - 150, 44)
        c.paste_center(img, c.emoji("😢", 66), w / 2, 40)
    c.draw_text(img, (w / 2, 125), "胜 利 !" if win else "失 败", 62, (255, 255, 255), 5, dark)
    return img


def alert_box(title, icon):
    """Alert box picture: title ribbon and icon; the game writes the message right of the icon
    (QYAlertUtil, wrapped within x 117..541, y 90..255 from the top); the lower 120 units hold
    the buttons."""
    bw, bh = 560, 380
    img = c.panel(bw, bh, r=30, margin=0, shadow=False)
    # title plate
    pm = c.canvas(300, 58)
    c.fill_mask(pm, c.rrect_mask(300, 58, 29), c.vgradient(300, 58, (255, 210, 90), (255, 150, 30)))
    c.draw_text(pm, (150, 29), title, c.fit_text_size(title, 280, 30, 3), (255, 255, 255), 3,
                (190, 90, 0))
    img.alpha_composite(pm, (130, 18))
    c.paste_center(img, c.emoji(icon, 58), 78, 172)
    return img


def account_panel():
    """Account overlay panel, 660 x 840 (plus shadow margin 14)."""
    pw, ph = 660, 840
    img = c.panel(pw, ph, r=40)
    m = 14
    t = ribbon_title("我的账号", 330)
    img.alpha_composite(t, (int((img.width - t.width) / 2), m + 22))
    # one strip for this device's code to give, one for another's to enter
    for y, h in ((210, 190), (420, 170)):
        area = Image.new("L", img.size, 0)
        area.paste(c.rrect_mask(pw - 60, h, 24), (m + 30, m + y))
        c.fill_mask(img, area, (240, 214, 170, 110))
    return img


def text_field_ground(w, h):
    """The ground a text field is typed on: white, a warm rim."""
    img = c.canvas(w, h)
    c.fill_mask(img, c.rrect_mask(w, h, 18), (214, 170, 110, 255))
    c.fill_mask(img, c.rrect_mask(w, h, 16, inset=3), (255, 255, 255, 255))
    return img


def toast_ground(w, h):
    img = c.canvas(w, h)
    c.fill_mask(img, c.rrect_mask(w, h, 34), (40, 20, 70, 215))
    return img


def toast(text, icon):
    return pill_text(text, 500, 86, 30, bg=(40, 20, 70, 215), icon=icon)


# ---------------------------------------------------------------- pictures by screen
def pictures():
    P = {}
    # dimming, backgrounds, logo
    P["background_BTM_50"] = dim_bg()
    P["sg_bg"] = screen_bg((110, 190, 255), (160, 110, 250), 1, "🐼🐸🐷🐵🐰🐯🐤🐧🐳🦄")
    P["gl_bg"] = screen_bg((90, 150, 250), (120, 80, 220), 2, pattern_alpha=18)
    P["ncil_bg"] = screen_bg((255, 170, 210), (150, 110, 250), 3, "✨⭐🌸", pattern_alpha=18)
    P["gl_board_bg"] = board_bg()
    logo = c.canvas(600, 200)
    lab = c.label("萌宠连连看", 92, fill=(255, 236, 110), stroke=8, stroke_fill=(170, 60, 160),
                  pad=14)
    glow = c.canvas(*lab.size)
    c.fill_mask(glow, lab.getchannel("A").filter(ImageFilter.GaussianBlur(10)), (255, 255, 255,
                                                                                180))
    c.paste_center(logo, glow, 300, 82)
    c.paste_center(logo, lab, 300, 82)
    sub = pill_text("双人对战 · MivoGame", 300, 44, 24, bg=(130, 50, 170, 220))
    c.paste_center(logo, sub, 300, 170)
    c.paste_center(logo, c.emoji("🐼", 62), 40, 40)
    c.paste_center(logo, c.emoji("🐰", 62), 560, 40)
    P["sg_logo"] = logo
    P["sg_online_bg"] = pill_text("", 300, 50, bg=(40, 20, 90, 150))
    dot = c.canvas(22, 22)
    c.fill_mask(dot, c.ellipse_mask(22, 22, 2), (80, 230, 100))
    P["sg_online_bg"].alpha_composite(dot, (18, 14))
    stage = c.canvas(560, 90)
    c.fill_mask(stage, c.ellipse_mask(560, 90, 4).filter(ImageFilter.GaussianBlur(8)),
                (255, 255, 255, 110))
    P["sg_card_stage"] = stage
    P["sg_txt_cardHint"] = pill_text("点击卡牌，查看萌娘图鉴", 320, 42, 22, bg=(60, 30, 110, 150),
                                     icon="👆")

    # lobby buttons
    P["sg_btn_exit"] = c.round_button(84, "🚪", "red", "退出")
    P["sg_btn_rules"] = c.round_button(84, "📜", "purple", "规则")
    # the language switch names the other language, in that language
    P["sg_btn_language"] = c.round_button(84, "🌐", "green", "English" if c.LANG == "zh" else "中文")
    P["mms_btn_music_on"] = c.round_button(84, "🔊", "blue", "声音开")
    P["mms_btn_music_off"] = c.round_button(84, "🔇", "grey", "声音关")
    P["sg_btn_match"] = c.button(420, 124, "开始匹配", "orange", 50, icon="⚔️")
    P["sg_btn_match_p"] = c.button(420, 124, "开始匹配", "orange", 50, icon="⚔️", pressed=True)
    P["sg_btn_nomatch"] = c.button(420, 124, "取消匹配", "red", 50, icon="✋")
    P["sg_btn_nomatch_p"] = c.button(420, 124, "取消匹配", "red", 50, icon="✋", pressed=True)
    P["sg_btn_nomatch_d"] = c.button(420, 124, "匹配中…", "grey", 50, icon="⏳")
    P["sg_btn_friends"] = c.button(320, 96, "好友约战", "blue", 38, icon="👥")
    P["sg_btn_friends_p"] = c.button(320, 96, "好友约战", "blue", 38, icon="👥", pressed=True)

    # match screen
    P["gl_btn_back"] = c.round_button(76, "⬅️", "orange", "返回")
    P["gl_progress_track"] = track(640, 40)
    P["gl_progress_left"] = bar(296, 26, (255, 230, 90), (255, 140, 20))
    P["gl_progress_right"] = bar(296, 26, (150, 220, 255), (80, 110, 255))
    flag = c.canvas(56, 56)
    c.fill_mask(flag, c.ellipse_mask(56, 56, 2), (255, 255, 255, 230))
    c.paste_center(flag, c.emoji("🏁", 34), 28, 28)
    P["gl_progress_mid"] = flag
    P["gl_level_bg"] = pill_text("", 92, 34, bg=(255, 190, 40, 240))
    P["gl_name_bg"] = pill_text("", 230, 44, bg=(40, 20, 90, 120))
    vs = c.label("VS", 50, fill=(255, 240, 120), stroke=5, stroke_fill=(200, 60, 40), pad=4)
    P["gl_vs"] = vs
    P.update(head_set("head_mask", "definedHead", "head_kuang", 76, 88,
                      ((170, 220, 255), (90, 150, 240))))

    # ready-go overlay
    P["rggl_panel"] = c.panel(600, 300, r=34, top=(255, 252, 240), bottom=(255, 236, 200))
    P["rggl_progress_bg"] = track(520, 48, color=(120, 80, 40, 90), rim=(255, 255, 255, 255))
    P["rggl_progress_1"] = bar(506, 34, (120, 240, 120), (30, 180, 90))
    P["rggl_progress_txt"] = c.label("正在进入对战…", 32, fill=(255, 255, 255), stroke=3,
                                     stroke_fill=(160, 80, 0))
    tips = {1: "小提示：连线最多只能拐两个弯哦",
            2: "小提示：先消掉外圈的图块，路会越走越宽",
            3: "小提示：比对手更快消完 35 对就能获胜"}
    for k, t in tips.items():
        P[f"rggl_ss_txt_{k}"] = pill_text(t, 580, 60, 26, bg=(60, 30, 110, 200), icon="💡")
    P["rggl_sign_ready"] = big_sign("准备!", 150, (255, 236, 90), (200, 70, 20), (255, 200, 60,
                                                                                  200))
    P["rggl_sign_go"] = big_sign("开始!", 150, (140, 255, 140), (20, 120, 60), (120, 255, 160,
                                                                                 200))

    # match-success overlay
    P["msl_panel"] = c.panel(640, 520, r=40)
    P["msl_title"] = big_sign("匹配成功!", 76, (255, 236, 90), (200, 60, 120), (255, 160, 220,
                                                                               200))
    P["msl_vs"] = c.label("VS", 86, fill=(255, 230, 90), stroke=7, stroke_fill=(220, 60, 40), pad=6)
    P["msl_txt_soon"] = pill_text("对战即将开始…", 320, 50, 26, bg=(120, 70, 20, 170), icon="⏳")
    P["msl_name_bg"] = pill_text("", 220, 48, bg=(120, 70, 20, 60))
    P.update(head_set("msl_headMask_pps", "msl_definedHead_pps", "msl_headKuang_pps", 150, 170,
                      ((180, 240, 220), (60, 180, 170))))
    P["qy_webimage_loading"] = loading_spinner()

    # game-over overlay
    P["gol_result_win"] = result_sign(True)
    P["gol_result_fail"] = result_sign(False)
    P["gol_box"] = c.panel(640, 660, r=40, margin=0, shadow=False)
    P["gol_headMask_self"] = c.disc_mask_image(110)
    P["gol_definedHead_s"] = c.default_head(110, (170, 220, 255), (90, 150, 240))
    P["gol_headKuang_self"] = c.ring_frame(126, 104)
    # the opponent's pair is named the other way round: the "Kuang" file is the stencil
    # and the "Mask" file is the frame (the code uses them so)
    P["gol_headKuang_op"] = c.disc_mask_image(110)
    P["gol_definedHead_o"] = c.default_head(110, (255, 200, 220), (240, 110, 150))
    P["gol_headMask_op"] = c.ring_frame(126, 104, (230, 240, 255), (150, 170, 230),
                                        (70, 80, 150))
    P["gol_progress0"] = track(360, 32, color=(120, 80, 40, 90), rim=(255, 255, 255, 255))
    P["gol_progress1"] = bar(348, 22, (150, 220, 255), (60, 130, 255))
    P["gol_txt_exp"] = c.label("经验", 26, fill=(255, 255, 255), stroke=3,
                               stroke_fill=(40, 110, 200), pad=3)
    P["gol_icon_nubi"] = c.emoji("🪙", 40)
    P["gol_vs"] = c.label("VS", 48, fill=(255, 230, 90), stroke=5, stroke_fill=(220, 60, 40), pad=4)
    P["gol_btn_drawCard"] = c.button(380, 96, "抽萌娘卡 · 50 Nubi", "purple", 34, icon="🎁")
    P["gol_btn_drawCard_p"] = c.button(380, 96, "抽萌娘卡 · 50 Nubi", "purple", 34, icon="🎁",
                                       pressed=True)
    P["gol_btn_concern"] = c.button(160, 60, "关注TA", "red", 26, icon="💗")
    P["gol_btn_concern_d"] = c.button(160, 60, "已关注", "grey", 26, icon="✅")
    P["gol_btn_btm_back"] = c.button(270, 100, "返回大厅", "blue", 38, icon="🏠")
    P["gol_btn_btm_back_p"] = c.button(270, 100, "返回大厅", "blue", 38, icon="🏠", pressed=True)
    P["gol_btn_btm_gameAgain"] = c.button(270, 100, "再来一局", "orange", 38, icon="🔄")
    P["gol_btn_btm_gameAgain_p"] = c.button(270, 100, "再来一局", "orange", 38, icon="🔄",
                                            pressed=True)
    P["gol_btn_btm_wait"] = c.button(270, 100, "等待对方…", "grey", 36, icon="⏳")
    P["gol_btn_btm_invitedg"] = c.button(270, 100, "接受再战", "green", 38, icon="🤝")
    P["gol_btn_btm_leave"] = c.button(270, 100, "对方已离开", "grey", 34, icon="👋")

    # rules overlay
    P["gr_panel"] = rules_panel()
    P["gr_btn_back"] = c.button(300, 96, "我知道了", "orange", 40, icon="👌")
    P["gr_btn_back_p"] = c.button(300, 96, "我知道了", "orange", 40, icon="👌", pressed=True)

    # alerts and toasts
    boxes = {
        # shown by the match's back button: it leaves this match, not the game
        "qyalert_box_exitGame": ("离开对战", "🚪"),
        "qyalert_box_disconnect": ("网络断开", "📡"),
        "qyalert_box_connectTimeOut": ("连接超时", "⏰"),
        "qyalert_box_matchFail": ("匹配失败", "🔍"),
        "qyalert_box_gameInterruption": ("对战中断", "🏳️"),
        "qyalert_box_gameFightOverAndLeavel": ("对战结束", "🏁"),
        "qyalert_box_PK_roomTimeOut": ("房间超时", "⌛"),
        "qyalert_box_nubiBuGou": ("Nubi 不足", "🪙"),
        # the account: another login took this one's place, or another device signed it out
        "qyalert_box_signedInElsewhere": ("已在别处登录", "📱"),
        "qyalert_box_signedOut": ("已退出登录", "🔒"),
        "qyalert_box_useLink": ("使用关联码", "🔗"),
        "qyalert_box_linkRefused": ("关联码无效", "❌"),
        # friends made by code: a row's remove button asks first
        "qyalert_box_removeFriend": ("删除好友", "💔"),
    }
    for name, (t, ico) in boxes.items():
        P[name] = alert_box(t, ico)
    P["qyalert_btn_ok"] = c.button(200, 80, "确 定", "green", 34)
    # the account overlay and the lobby's button for it
    P["sg_btn_account"] = c.round_button(84, "👤", "green", "账号")
    P["acc_panel"] = account_panel()
    P["acc_btn_back"] = c.round_button(76, "✖️", "red", "关闭")
    P["acc_field_bg"] = text_field_ground(340, 76)
    for name, label, color, size, icon in (
            ("acc_btn_linkCode", "关联另一台设备", "blue", 30, "🔗"),
            ("acc_btn_signOutOthers", "让其他设备退出登录", "red", 30, "🚪")):
        P[name] = c.button(480, 84, label, color, size, icon=icon)
        P[name + "_p"] = c.button(480, 84, label, color, size, icon=icon, pressed=True)
    P["acc_btn_useLink"] = c.button(150, 76, "使 用", "orange", 30)
    P["acc_btn_useLink_p"] = c.button(150, 76, "使 用", "orange", 30, pressed=True)
    P["qyalert_btn_cancel"] = c.button(200, 80, "取 消", "grey", 34)
    P["qy_toast_nbBuGou"] = toast("Nubi 不足 50，无法抽卡", "🪙")
    # the ground of toasts whose text the code writes (a saved picture's folder)
    P["qy_toast_bg"] = toast_ground(660, 132)

    # friends list and row
    P["afll_panel"] = friends_panel()
    P["afll_btn_back"] = c.round_button(76, "✖️", "red", "关闭")
    P["afll_noFriend"] = no_friend_sign()
    # the strip of this player's friend code and the row that adds one
    for name, label, color, w, h, size in (
            ("afll_btn_copyCode", "复制", "blue", 110, 56, 26),
            ("afll_btn_newCode", "换一个", "green", 110, 56, 26),
            ("afll_btn_copyLink", "复制链接", "blue", 130, 42, 20)):
        P[name] = c.button(w, h, label, color, size)
        P[name + "_p"] = c.button(w, h, label, color, size, pressed=True)
    P["afll_field_bg"] = text_field_ground(390, 72)
    P["afll_btn_add"] = c.button(150, 72, "添加", "orange", 30, icon="➕")
    P["afll_btn_add_p"] = c.button(150, 72, "添加", "orange", 30, icon="➕", pressed=True)
    P["afll_btn_remove"] = c.round_button(52, "✖️", "red")
    P["afll_btn_remove_p"] = c.round_button(52, "✖️", "grey")
    # white names with a purple shadow sit on it, so the row is a saturated lilac
    P["afll_cell_box"] = c.panel(600, 124, r=26, top=(186, 150, 255), bottom=(132, 96, 232),
                                 rim=(255, 255, 255), rim_w=4, margin=0, shadow=False)
    P["afll_cell_level"] = pill_text("", 96, 34, bg=(255, 200, 70, 255))
    P["afll_btn_yue"] = c.button(136, 66, "约战", "orange", 30, icon="⚔️")
    P["afll_btn_yue_p"] = c.button(136, 66, "约战", "orange", 30, icon="⚔️", pressed=True)
    P["afll_cell_txtState_online"] = pill_text("在线", 104, 36, 22, bg=(60, 190, 90, 255))
    P["afll_cell_txtState_offline"] = pill_text("离线", 104, 36, 22, bg=(150, 150, 160, 255))
    P["afll_cell_txtState_pk"] = pill_text("对战中", 104, 36, 22, bg=(240, 120, 40, 255))
    P.update(head_set("afll_cell_headMask", "afll_cell_headImage", "afll_cell_headKuang", 84, 98,
                      ((220, 200, 255), (150, 110, 240))))

    # invitation alerts
    P["alertL_box"] = c.panel(560, 470, r=34, margin=0, shadow=False)
    P["alertL_title_inviter"] = ribbon_title("好友约战")
    P["alertL_title_invitee"] = ribbon_title("对战邀请")
    P["alertL_txt_invitee"] = c.label("邀请你来一局对战！", 32, fill=c.INK, stroke=0, pad=4,
                                      shadow=False)
    P["alertL_level_bg"] = pill_text("", 96, 34, bg=(255, 200, 70, 255))
    P["alertL_progress_bg"] = timer_track()
    P["alertL_progress1"] = bar(396, 22, (255, 220, 90), (255, 130, 30))
    P["alertL_sign_wait"] = sign_badge("⏳", "等待中", (90, 150, 255))
    P["alertL_sign_agree"] = sign_badge("✅", "已同意", (50, 180, 90))
    P["alertL_sign_refuse"] = sign_badge("❌", "已拒绝", (220, 60, 80))
    P["alertL_txt_wait"] = c.label("正在等待好友接受邀请…", 28, fill=c.INK_SOFT, stroke=0, pad=4,
                                   shadow=False)
    P["alertL_txt_refuse"] = c.label("好友拒绝了你的邀请", 28, fill=(210, 50, 70), stroke=0, pad=4,
                                     shadow=False)
    # what a server of the account protocol tells beyond a refusal
    P["alertL_sign_unreachable"] = sign_badge("📵", "联系不上", (140, 140, 165))
    P["alertL_sign_noAnswer"] = sign_badge("💤", "无应答", (240, 150, 40))
    P["alertL_sign_tryLater"] = sign_badge("⏱️", "稍后再试", (170, 110, 230))
    P["alertL_txt_unreachable"] = c.label("好友现在无法接受邀请", 28, fill=c.INK_SOFT, stroke=0,
                                          pad=4, shadow=False)
    P["alertL_txt_noAnswer"] = c.label("好友没有回应你的邀请", 28, fill=(200, 110, 20), stroke=0,
                                       pad=4, shadow=False)
    P["alertL_txt_tryLater"] = c.label("邀请太频繁了，请稍后再邀请", 28, fill=(130, 80, 200),
                                       stroke=0, pad=4, shadow=False)
    P["alertL_btn_cancel"] = c.button(230, 76, "取消邀请", "red", 30, icon="✖️")
    P["alertL_btn_cancel_p"] = c.button(230, 76, "取消邀请", "red", 30, icon="✖️", pressed=True)
    P["alertL_txt_withdrawn"] = c.label("好友撤回了邀请", 32, fill=(210, 50, 70), stroke=0, pad=4,
                                        shadow=False)
    P["alertL_btn_agree"] = c.button(210, 84, "接 受", "green", 36, icon="👍")
    P["alertL_btn_agree_p"] = c.button(210, 84, "接 受", "green", 36, icon="👍", pressed=True)
    P["alertL_btn_refuse"] = c.button(210, 84, "拒 绝", "red", 36, icon="👎")
    P["alertL_btn_refuse_p"] = c.button(210, 84, "拒 绝", "red", 36, icon="👎", pressed=True)
    P.update(head_set("alertL_headmask", "alertL_headImage", "alertL_headKuang", 110, 126,
                      ((255, 220, 180), (250, 150, 100))))

    # card collection page
    P["ncil_title"] = ribbon_title("萌娘图鉴", 380)
    P["ncil_btn_back"] = c.round_button(76, "⬅️", "orange", "返回")
    P["ncil_btn_share"] = c.round_button(76, "📤", "green", "分享")
    P["ncil_strip_bg"] = c.panel(700, 200, r=30, top=(255, 255, 255), bottom=(255, 240, 220),
                                 margin=0, shadow=False)
    sel = c.canvas(126, 176)
    m = c.rrect_mask(126, 176, 18)
    ring = ImageChops.subtract(m, m.filter(ImageFilter.MinFilter(11)))
    c.fill_mask(sel, ring.filter(ImageFilter.GaussianBlur(1)), (255, 200, 30, 255))
    P["ncil_card_selected"] = sel
    zz = c.canvas(110, 160)
    c.fill_mask(zz, c.rrect_mask(110, 160, 10), (30, 20, 50, 170))
    c.paste_center(zz, c.emoji("🔒", 44), 55, 70)
    c.draw_text(zz, (55, 124), "未获得", 20, (255, 255, 255), 0)
    P["ncil_card_lock"] = zz
    P["ncil_btn_nb"] = c.button(360, 96, "去对战赢 Nubi", "orange", 36, icon="⚔️")
    P["ncil_btn_nb_p"] = c.button(360, 96, "去对战赢 Nubi", "orange", 36, icon="⚔️", pressed=True)
    P["ncil_txt_tip"] = c.label("暗色的卡牌还未获得，赢 Nubi 抽卡收集吧！", 24, fill=(255, 255, 255),
                                stroke=2, stroke_fill=(110, 50, 150), pad=3)

    # card-draw overlay
    rays = c.canvas(640, 640)
    rm = Image.new("L", (640, 640), 0)
    d = ImageDraw.Draw(rm)
    for i in range(18):
        a0 = math.radians(i * 20)
        a1 = a0 + math.radians(9)
        d.polygon([(320, 320), (320 + 400 * math.cos(a0), 320 + 400 * math.sin(a0)),
                   (320 + 400 * math.cos(a1), 320 + 400 * math.sin(a1))], fill=120)
    fade = c.ellipse_mask(640, 640, 0).filter(ImageFilter.GaussianBlur(60))
    c.fill_mask(rays, ImageChops.multiply(rm.filter(ImageFilter.GaussianBlur(3)), fade),
                (255, 240, 150, 255))
    P["dncl_light"] = rays
    vig = c.canvas(W, H)
    vm = c.ellipse_mask(W + 400, H + 300, 0).filter(ImageFilter.GaussianBlur(120))
    inv = Image.new("L", (W, H), 255)
    inv.paste(ImageChops.invert(vm).crop((200, 150, 200 + W, 150 + H)), (0, 0))
    c.fill_mask(vig, Image.new("L", (W, H), 150), (30, 10, 60, 255))
    c.fill_mask(vig, inv, (10, 0, 30, 110))
    P["dncl_dim"] = vig
    P["dncl_txt_getCard"] = c.label("恭喜获得", 44, fill=(255, 255, 255), stroke=4,
                                    stroke_fill=(200, 80, 20))
    # in place of it for a card already owned (a copy)
    P["dncl_txt_owned"] = c.label("已拥有", 44, fill=(255, 255, 255), stroke=4,
                                  stroke_fill=(90, 70, 160))
    P["dncl_btn_look"] = c.button(240, 92, "查看卡牌", "orange", 36, icon="🔍")
    P["dncl_btn_look_p"] = c.button(240, 92, "查看卡牌", "orange", 36, icon="🔍", pressed=True)
    P["dncl_btn_share"] = c.button(240, 92, "分享", "green", 36, icon="📤")
    P["dncl_btn_share_p"] = c.button(240, 92, "分享", "green", 36, icon="📤", pressed=True)
    P["dncl_btn_close"] = c.round_button(76, "✖️", "red", "关闭")
    P["dncl_btn_ok"] = c.button(240, 92, "确 定", "green", 38)
    P["dncl_btn_ok_p"] = c.button(240, 92, "确 定", "green", 38, pressed=True)
    P["dncl_nubiCard"] = nubi_card()
    P["dncl_txt_sorry"] = c.label("很遗憾，这次没有抽到萌娘卡", 36, fill=(255, 255, 255), stroke=4,
                                  stroke_fill=(90, 60, 160))
    P["dncl_txt_addNB"] = pill_text("送你一份 Nubi 安慰奖，下次好运！", 460, 56, 26,
                                    bg=(255, 170, 30, 230), icon="🪙")
    return P


def ribbon_title(text, w=320):
    h = 70
    img = c.canvas(w + 60, h + 10)
    rib = c.poly_mask(w + 60, h + 10, [(0, 18), (26, 44), (0, 70), (w + 60, 70), (w + 34, 44),
                                       (w + 60, 18)])
    c.fill_mask(img, rib, (200, 90, 20))
    body = Image.new("L", img.size, 0)
    body.paste(c.rrect_mask(w, h - 8, 24), (30, 2))
    img.alpha_composite(c.shadow_of(body, blur=3, offset=(0, 3), alpha=90))
    c.fill_mask(img, body, c.vgradient(*img.size, (255, 214, 90), (255, 140, 30)))
    c.draw_text(img, (img.width / 2, 33), text, c.fit_text_size(text, w - 24, 38, 3),
                (255, 255, 255), 3, (180, 80, 0))
    return img


def friends_panel():
    """Friends list panel, 660 x 1010 (plus shadow margin 14); the list area is inset."""
    pw, ph = 660, 1010
    img = c.panel(pw, ph, r=40)
    m = 14
    # the code strip and the add row (panel y 118-318), then the list (330-980)
    for y, h in ((118, 200), (330, 650)):
        area = Image.new("L", img.size, 0)
        area.paste(c.rrect_mask(pw - 40, h, 24), (m + 20, m + y))
        c.fill_mask(img, area, (240, 214, 170, 120))
    t = ribbon_title("好友列表", 330)
    img.alpha_composite(t, (int((img.width - t.width) / 2), m + 22))
    return img


def timer_track():
    """Countdown holder: a track with a round seconds badge at its right end."""
    w, h = 480, 56
    img = c.canvas(w, h)
    t = track(420, 34, color=(120, 80, 40, 90), rim=(255, 255, 255, 255))
    img.alpha_composite(t, (4, (h - 34) // 2))
    badge = Image.new("L", (w, h), 0)
    badge.paste(c.ellipse_mask(56, 56, 1), (w - 58, 0))
    c.fill_mask(img, badge, (255, 150, 30))
    inner = Image.new("L", (w, h), 0)
    inner.paste(c.ellipse_mask(56, 56, 5), (w - 58, 0))
    c.fill_mask(img, inner, c.vgradient(w, h, (255, 220, 110), (255, 150, 40)))
    return img


def sign_badge(icon, text, color):
    w, h = 130, 140
    img = c.canvas(w, h)
    disc = Image.new("L", (w, h), 0)
    disc.paste(c.ellipse_mask(104, 104, 1), (13, 0))
    c.fill_mask(img, disc, c.mix(color, (255, 255, 255), 0.7))
    c.paste_center(img, c.emoji(icon, 62), w / 2, 52)
    plate = Image.new("L", (w, h), 0)
    plate.paste(c.rrect_mask(118, 36, 18), (6, 102))
    c.fill_mask(img, plate, color)
    c.draw_text(img, (w / 2, 120), text, c.fit_text_size(text, 108, 22), (255, 255, 255), 0)
    return img


def no_friend_sign():
    w, h = 460, 280
    img = c.canvas(w, h)
    c.paste_center(img, c.emoji("🥺", 110), w / 2, 80)
    c.draw_text(img, (w / 2, 180), "还没有好友哦", 36, c.INK, 0)
    hint = "在游戏中关注对手，就能约好友一起玩"
    c.draw_text(img, (w / 2, 230), hint, c.fit_text_size(hint, w - 20, 22), c.INK_SOFT, 0)
    return img


def nubi_card():
    w, h = 300, 320
    img = c.panel(w, h, r=30, top=(255, 246, 200), bottom=(255, 210, 110), rim=(230, 150, 20),
                  margin=6)
    for (x, y, s) in ((150, 150, 150), (80, 230, 70), (230, 220, 80), (70, 80, 50), (236, 74, 56)):
        c.paste_center(img, c.emoji("🪙", s), x, y)
    c.draw_text(img, (img.width / 2, 290), "Nubi", 36, (255, 255, 255), 4, (190, 100, 0))
    return img


RULES = [
    ("🎯", "每局双方各有一块 7×10 的棋盘，35 对萌宠图块。"),
    ("👆", "点两块相同的图块：能用不超过三条直线（最多拐两个弯）连起来、路上没有别的图块，就能消掉它们。连线可以绕到棋盘外圈。"),
    ("📊", "每消一对，你的进度条就前进一格；先消完或者消得更多的一方获胜。"),
    ("🔀", "没有能连的图块时，棋盘会自动重新洗牌。"),
    ("⚔️", "随机匹配：点“开始匹配”，系统为你找一位对手。"),
    ("👥", "好友约战：在好友列表里点“约战”，好友接受后开始对战，结束后还能再来一局。"),
    ("🎁", "对战赢经验和 Nubi，50 Nubi 可以抽一张萌娘卡，集齐 10 张成为收藏大师！"),
]


def wrap(text, size, max_w):
    text = c.tr(text)
    if not c.has_cjk(text):
        return wrap_words(text, size, max_w)
    lines, cur = [], ""
    for ch in text:
        if c.text_size(cur + ch, size)[0] > max_w and cur:
            if ch in "，。、：；！？）”":
                cur += ch
                lines.append(cur)
                cur = ""
                continue
            lines.append(cur)
            cur = ch
        else:
            cur += ch
    if cur:
        lines.append(cur)
    return lines


def wrap_words(text, size, max_w):
    lines, cur = [], ""
    for word in text.split(" "):
        line = f"{cur} {word}" if cur else word
        if cur and c.text_size(line, size)[0] > max_w:
            lines.append(cur)
            cur = word
        else:
            cur = line
    if cur:
        lines.append(cur)
    return lines


def rules_panel():
    pw, ph = 660, 1060
    img = c.panel(pw, ph, r=40)
    m = 14
    t = ribbon_title("游戏规则", 330)
    img.alpha_composite(t, (int((img.width - t.width) / 2), m + 18))
    y = m + 130
    # As large as lets every rule fit above the panel's foot (English runs longer).
    size = 27
    while size > 18 and y + sum(len(wrap(t, size, pw - 150)) * int(size * 1.45) + 40
                                for _, t in RULES) > ph - 20:
        size -= 1
    for i, (ico, text) in enumerate(RULES):
        lines = wrap(text, size, pw - 150)
        bh = len(lines) * int(size * 1.45) + 26
        card = Image.new("L", img.size, 0)
        card.paste(c.rrect_mask(pw - 50, bh, 20), (m + 25, y))
        c.fill_mask(img, card, (255, 236, 200, 200) if i % 2 == 0 else (255, 244, 224, 200))
        c.paste_center(img, c.emoji(ico, 44), m + 68, y + bh / 2)
        c.draw_text(img, (m + 110, y + 14), "\n".join(lines), size, c.INK, 0, anchor="la",
                    align="left", spacing=int(size * 0.45))
        y += bh + 14
    return img


def generate():
    out = []
    opaque = {"sg_bg", "gl_bg", "ncil_bg"}  # full-screen gradients: kept true-colour (no banding)
    for name, img in pictures().items():
        if name in opaque:
            img = img.convert("RGB")
        out.append(c.save(img, f"images/{name}.png"))
    return out


if __name__ == "__main__":
    generate()
