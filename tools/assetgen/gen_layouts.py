"""The twelve screen layouts (csbFile/*.csb), written as mivo-layout JSON (docs/layout-format.md).

Positions are computed from the design size (720 x 1280), the board geometry the match code fixes
(column 0 at x 75, row 0 at y 970, pitch 95) and the sizes of the pictures, so moving one picture
moves what hangs on it. Node names and kinds are the ones the game code looks up; the test in
tests/assets/ checks them against manifest.json.
"""

import json
import os

from PIL import Image

import common as c

W, H = 720, 1280
CX = W // 2

# board geometry used by the match scenes
BOARD_X0, BOARD_Y0, PITCH, COLS, ROWS = 75, 970, 95, 7, 10
BOARD_CX = BOARD_X0 + PITCH * (COLS - 1) / 2  # 360
BOARD_CY = BOARD_Y0 - PITCH * (ROWS - 1) / 2  # 542.5

_sizes = {}


def size_of(pic):
    if pic not in _sizes:
        with Image.open(os.path.join(c.RES, pic)) as im:
            _sizes[pic] = im.size
    return _sizes[pic]


def img(name):
    return name if name.startswith("images/") else f"images/{name}.png"


def node(kind, name="", pos=None, kids=None, **kw):
    d = {"kind": kind}
    if name:
        d["name"] = name
    if pos is not None:
        d["position"] = [round(pos[0], 2), round(pos[1], 2)]
    for k, v in kw.items():
        d[k] = v
    if kids:
        d["children"] = kids
    return d


def sprite(name, pic, pos, kids=None, **kw):
    return node("Sprite", name, pos, kids, image=img(pic), **kw)


def image_view(name, pic, pos, kids=None, **kw):
    return node("ImageView", name, pos, kids, image=img(pic), **kw)


def button(name, pic, pos, pressed=None, disabled=None, kids=None, **kw):
    d = node("Button", name, pos, kids, normal=img(pic), **kw)
    if pressed:
        d["pressed"] = img(pressed)
    if disabled:
        d["disabled"] = img(disabled)
    return d


# One-line text areas of player names (a long name is ellipsised in its slot):
# the header's name backgrounds leave 200 units after the text's start, the
# overlays' 200 around the centre.
NAME_AREA_HEADER = [200, 32]
NAME_AREA = [200, 38]


def text(name, s, pos, size=26, color=(255, 255, 255, 255), align="center", anchor=None,
         shadow=None, area=None, **kw):
    d = node("Text", name, pos, None, text=s, fontSize=size, textColor=list(color), hAlign=align,
             **kw)
    if anchor is None:
        anchor = {"left": [0, 0.5], "center": [0.5, 0.5], "right": [1, 0.5]}[align]
    d["anchor"] = anchor
    if area:
        d["size"] = list(area)
    if shadow:
        d["shadow"] = {"color": list(shadow[0]), "offset": list(shadow[1]), "blur": shadow[2]}
    return d


def dim(name="i_dimBg", swallow=True):
    """Full-screen dimming picture; as a touch-enabled image view it keeps touches from the
    screen below."""
    if swallow:
        return image_view(name, "background_BTM_50", (CX, H / 2), touchEnabled=True,
                          swallowTouches=True)
    return sprite(name, "background_BTM_50", (CX, H / 2))


def root(kids):
    return node("Node", "root", None, kids, size=[W, H])


def track(name, prop, keys):
    return {"node": name, "property": prop, "keys": keys}


def both(keys):
    """Scale keys of one number as the [sx, sy] pairs the tracks take."""
    return [[frame, [value, value]] for frame, value in keys]


def doc(tree, animations=None, timeline=None, note=None):
    d = {"format": "mivo-layout", "version": 1, "frameRate": 60}
    if note:
        d["_comment"] = note
    d["root"] = tree
    if animations:
        d["animations"] = animations
        d["timeline"] = timeline
    return d


# shared text styles
NAME_SHADOW = ((80, 30, 120, 255), (1, -1), 0)
INK = tuple(c.INK) + (255,)


# ---------------------------------------------------------------- lobby
def start_game_layer():
    top = 1205
    kids = [
        sprite("s_bg", "sg_bg", (CX, H / 2)),
        button("btn_back", "sg_btn_exit", (62, top)),
        button("btn_account", "sg_btn_account", (W - 62 - 300, top)),
        button("btn_language", "sg_btn_language", (W - 62 - 200, top)),
        button("btn_rules", "sg_btn_rules", (W - 62 - 100, top)),
        button("btn_sound", "mms_btn_music_on", (W - 62, top)),
        sprite("s_logo", "sg_logo", (CX, 1082), scale=0.9),
        sprite("s_onlineBg", "sg_online_bg", (CX, 958)),
        text("txt_onlineNumber", "0 人正在玩", (CX + 12, 958), 26, (255, 255, 255, 255),
             shadow=((40, 20, 90, 255), (1, -1), 0)),
        # the card carousel is drawn above this root: cards stand on y 601 (lobby baseline)
        sprite("s_cardStage", "sg_card_stage", (CX, 606)),
        sprite("s_cardHint", "sg_txt_cardHint", (CX, 512)),
        button("btn_match", "sg_btn_match", (CX, 372), pressed=img("sg_btn_match_p")),
        button("btn_nomatch", "sg_btn_nomatch", (CX, 372), pressed=img("sg_btn_nomatch_p"),
               disabled=img("sg_btn_nomatch_d"), visible=False),
        button("btn_friends", "sg_btn_friends", (CX, 220), pressed=img("sg_btn_friends_p")),
    ]
    return doc(root(kids), note="Lobby. The card carousel (drawn by code above this root) "
               "occupies y 581-941; nothing touchable is placed there.")


# ---------------------------------------------------------------- match
def game_layer():
    top = 1212
    bar_y = 1106
    track_w = size_of(img("gl_progress_track"))[0]
    bar_w = size_of(img("gl_progress_left"))[0]
    left_x = CX - bar_w - 4   # left bar grows to the right from here
    right_x = CX + bar_w + 4  # right bar grows to the left from here
    kids = [
        sprite("s_bg", "gl_bg", (CX, H / 2)),
        sprite("s_boardBg", "gl_board_bg", (BOARD_CX, BOARD_CY)),
        button("btn_back", "gl_btn_back", (52, top)),
        button("btn_sound", "mms_btn_music_on", (W - 56, top - 4), scale=0.9),
        sprite("s_nameBgLeft", "gl_name_bg", (212, top + 18)),
        text("txt_name_left", "玩家", (112, top + 18), 24, (255, 255, 255, 255), "left",
             shadow=NAME_SHADOW, area=NAME_AREA_HEADER),
        image_view("i_level_left", "gl_level_bg", (150, top - 26), kids=[
            text("txt_level_left", "Lv.1", (46, 17), 20, (110, 60, 0, 255))]),
        sprite("s_nameBgRight", "gl_name_bg", (W - 212, top + 18)),
        text("txt_name_right", "对手", (W - 112, top + 18), 24, (255, 255, 255, 255), "right",
             shadow=NAME_SHADOW, area=NAME_AREA_HEADER),
        image_view("i_level_right", "gl_level_bg", (W - 150, top - 26), kids=[
            text("txt_level_right", "Lv.1", (46, 17), 20, (110, 60, 0, 255))]),
        sprite("s_vs", "gl_vs", (CX, top - 2)),
        sprite("s_progressTrack", "gl_progress_track", (CX, bar_y)),
        sprite("s_progressLeft_1", "gl_progress_left", (left_x, bar_y), anchor=[0, 0.5]),
        sprite("s_progressRight_1", "gl_progress_right", (right_x, bar_y), anchor=[1, 0.5]),
        sprite("s_progressMid", "gl_progress_mid", (CX, bar_y)),
    ]
    assert track_w >= 2 * bar_w + 8
    return doc(root(kids), note="Match screen. Board cells: column 0 at x 75, row 0 at y 970, "
               "pitch 95 (tiles and slots are added by code). Heads ride on the bars' growing "
               "ends, added by code at the bars' positions.")


# ---------------------------------------------------------------- ready-go
def ready_go_layer():
    bar_y = 560
    kids = [
        dim("s_dimBg", swallow=False),  # the board stays touchable while the bar runs
        sprite("s_panel", "rggl_panel", (CX, 540)),
        sprite("s_progressTxt", "rggl_progress_txt", (CX, 628)),
        sprite("s_progress0", "rggl_progress_bg", (CX, bar_y)),
        node("Node", "n_progress1", (CX, bar_y)),
        sprite("s_txt", "rggl_ss_txt_1", (CX, 470)),
        sprite("s_ready", "rggl_sign_ready", (CX, 800), opacity=0, visible=False),
    ]
    return doc(root(kids), note="Ready-go overlay. The bar fill is a progress timer the code "
               "centres on n_progress1.")


# ---------------------------------------------------------------- match success
def match_success_layer():
    py = 660
    hx = 190
    kids = [
        dim(),
        sprite("s_panel", "msl_panel", (CX, py)),
        sprite("s_title", "msl_title", (CX, py + 262)),
        node("Node", "n_headNode_1", (hx, py + 40)),
        node("Node", "n_headNode_2", (W - hx, py + 40)),
        sprite("s_vs", "msl_vs", (CX, py + 40)),
        sprite("s_nameBg1", "msl_name_bg", (hx, py - 80)),
        sprite("s_nameBg2", "msl_name_bg", (W - hx, py - 80)),
        text("txt_name_1", "玩家", (hx, py - 80), 28, INK, area=NAME_AREA),
        text("txt_name_2", "对手", (W - hx, py - 80), 28, INK, area=NAME_AREA),
        sprite("s_soon", "msl_txt_soon", (CX, py - 170)),
    ]
    return doc(root(kids))


# ---------------------------------------------------------------- game over
def game_over_layer():
    bw, bh = size_of(img("gol_box"))
    box_y = 650
    hx = 150
    head_y = 520
    box_kids = [
        node("Node", "n_head", (hx, head_y)),
        node("Node", "n_fhead", (bw - hx, head_y)),
        sprite("s_vs", "gol_vs", (bw / 2, head_y)),
        text("txt_name", "玩家", (hx, 428), 28, INK, area=NAME_AREA),
        text("txt_level", "lv.1", (hx, 390), 22, (200, 110, 20, 255)),
        text("txt_fname", "对手", (bw - hx, 428), 28, INK, area=NAME_AREA),
        button("btn_concern", "gol_btn_concern", (bw - hx, 382),
               disabled=img("gol_btn_concern_d")),
        sprite("s_expLabel", "gol_txt_exp", (70, 300)),
        sprite("s_progress0", "gol_progress0", (330, 300)),
        text("txt_addExp", "+0", (bw - 36, 300), 28, (40, 130, 230, 255), "right"),
        sprite("s_nubiIcon", "gol_icon_nubi", (70, 226)),
        text("txt_nubi", "Nubi:0", (102, 226), 28, INK, "left"),
        text("txt_addNB", "+0", (bw - 36, 226), 28, (230, 130, 0, 255), "right"),
        button("btn_drawCard", "gol_btn_drawCard", (bw / 2, 100),
               pressed=img("gol_btn_drawCard_p")),
    ]
    kids = [
        dim(),
        image_view("i_box", "gol_box", (CX, box_y), kids=box_kids),
        sprite("s_top_resultSign", "gol_result_win", (CX, box_y + bh / 2 + 70)),
        button("btn_btmBack", "gol_btn_btm_back", (CX - 160, 214),
               pressed=img("gol_btn_btm_back_p")),
        button("btn_btmAgain", "gol_btn_btm_gameAgain", (CX + 160, 214),
               pressed=img("gol_btn_btm_gameAgain_p"), disabled=img("gol_btn_btm_gameAgain")),
    ]
    # showAnimation: dim fades in, the box rises into place, the sign drops and bounces,
    # the bottom buttons fade in last. Final keys equal the layout's own values.
    sign_y = box_y + bh / 2 + 70
    tl = [
        {"node": "i_dimBg", "property": "opacity", "keys": [[0, 0], [10, 255]]},
        {"node": "i_box", "property": "position",
         "keys": [[0, [CX, box_y - 160]], [14, [CX, box_y + 12]], [20, [CX, box_y]]]},
        {"node": "i_box", "property": "opacity", "keys": [[0, 0], [12, 255]]},
        {"node": "s_top_resultSign", "property": "scale",
         "keys": [[0, [0.2, 0.2]], [12, [0.2, 0.2]], [24, [1.15, 1.15]], [30, [1, 1]]]},
        {"node": "s_top_resultSign", "property": "opacity", "keys": [[0, 0], [12, 0], [20, 255]]},
        {"node": "s_top_resultSign", "property": "position",
         "keys": [[0, [CX, sign_y + 60]], [24, [CX, sign_y]]]},
        {"node": "btn_btmBack", "property": "opacity", "keys": [[0, 0], [24, 0], [36, 255]]},
        {"node": "btn_btmAgain", "property": "opacity", "keys": [[0, 0], [24, 0], [36, 255]]},
    ]
    return doc(root(kids), {"showAnimation": {"start": 0, "end": 36}}, tl)


# ---------------------------------------------------------------- rules
def rules_layer():
    pw, ph = size_of(img("gr_panel"))
    py = 660
    kids = [
        dim(),
        sprite("s_panel", "gr_panel", (CX, py)),
        button("btn_back", "gr_btn_back", (CX, py - ph / 2 + 30), pressed=img("gr_btn_back_p")),
    ]
    return doc(root(kids), note="Rules overlay; the rules text is part of gr_panel.png.")


def account_layer():
    py = 650
    pw, ph = size_of(img("acc_panel"))
    top = py + ph / 2 - 14  # the panel's top edge (the picture has a 14-unit shadow margin)
    fw, fh = size_of(img("acc_field_bg"))
    field_x = CX - 90
    kids = [
        dim(),
        sprite("s_panel", "acc_panel", (CX, py)),
        text("txt_name", "玩家", (CX, top - 136), 34, INK),
        text("txt_uid", "ID", (CX, top - 180), 24, INK),
        # the strip of this device's code: panel y 210-400
        button("btn_linkCode", "acc_btn_linkCode", (CX, top - 262),
               pressed=img("acc_btn_linkCode_p")),
        text("txt_linkCode", "", (CX, top - 330), 44, (230, 120, 20, 255)),
        text("txt_linkHint", "在另一台设备上输入这个关联码", (CX, top - 374), 22, INK),
        # the strip of another device's code: panel y 420-590
        text("txt_useLinkTitle", "我已经在玩：输入关联码", (CX, top - 458), 26, INK),
        sprite("s_codeField", "acc_field_bg", (field_x, top - 530), kids=[
            node("Node", "n_codeField", (18, fh / 2))]),
        button("btn_useLink", "acc_btn_useLink", (field_x + fw / 2 + 100, top - 530),
               pressed=img("acc_btn_useLink_p")),
        button("btn_signOutOthers", "acc_btn_signOutOthers", (CX, top - 650),
               pressed=img("acc_btn_signOutOthers_p")),
        text("txt_status", "", (CX, top - 712), 24, (200, 60, 40, 255)),
        text("txt_recovery", "设备密钥只保存在这台设备上。丢了它，只能用已关联的设备\n"
             "或服务器运营者给的关联码找回账号。", (CX, top - 780), 20, INK),
        button("btn_back", "acc_btn_back", (CX + pw / 2 - 40, py + ph / 2 - 40)),
    ]
    return doc(root(kids), note="Account overlay. The code field (a text field made by code) "
               "hangs on n_codeField, its left edge, vertically centred.")


# ---------------------------------------------------------------- friends list and row
LIST_X, LIST_Y, LIST_W, LIST_H = 60, 160, 600, 625


def friends_list_layer():
    py = 620
    pw, ph = size_of(img("afll_panel"))
    top = py + ph / 2 - 14  # the panel's top edge (the picture has a 14-unit shadow margin)
    fw, fh = size_of(img("afll_field_bg"))
    field_x = 80 + fw / 2
    kids = [
        dim(),
        sprite("s_panel", "afll_panel", (CX, py)),
        # this player's code: panel y 118-318, with the add row
        text("txt_codeTitle", "我的好友码", (86, top - 146), 24, INK, "left"),
        text("txt_friendCode", "", (86, top - 190), 44, (230, 120, 20, 255), "left"),
        button("btn_copyCode", "afll_btn_copyCode", (460, top - 168),
               pressed=img("afll_btn_copyCode_p")),
        button("btn_newCode", "afll_btn_newCode", (582, top - 168),
               pressed=img("afll_btn_newCode_p")),
        text("txt_friendLink", "", (86, top - 232), 18, INK, "left", area=[400, 24]),
        button("btn_copyLink", "afll_btn_copyLink", (572, top - 232),
               pressed=img("afll_btn_copyLink_p"), visible=False),
        sprite("s_addField", "afll_field_bg", (field_x, top - 280), kids=[
            node("Node", "n_addField", (18, fh / 2))]),
        button("btn_addFriend", "afll_btn_add", (field_x + fw / 2 + 94, top - 280),
               pressed=img("afll_btn_add_p")),
        node("ListView", "listView", (LIST_X, LIST_Y), size=[LIST_W, LIST_H], itemSpacing=12,
             scrollBarOpacity=0, clipping=True),
        sprite("s_noFriendSign", "afll_noFriend", (CX, LIST_Y + LIST_H / 2 + 40), visible=False),
        button("btn_back", "afll_btn_back", (CX + pw / 2 - 40, py + ph / 2 - 40)),
    ]
    return doc(root(kids), note=f"Friends list. Rows (QYFriendCellNode, 600 x 124) are added to "
               f"listView by code; the add field (a text field made by code) hangs on n_addField, "
               f"its left edge, vertically centred.")


def friend_cell_node():
    bw, bh = size_of(img("afll_cell_box"))
    yue_x = bw - 150  # left of the remove button
    box_kids = [
        node("Node", "n_headNode", (72, bh / 2)),
        # one line up to the invite button; a longer name is cut and ellipsised
        text("txt_name", "好友", (136, 84), 28, (255, 255, 255, 255), "left",
             shadow=((120, 52, 200, 255), (1, -1), 0),
             area=[yue_x - size_of(img("afll_btn_yue"))[0] / 2 - 12 - 136, 38]),
        sprite("s_level", "afll_cell_level", (184, 38), kids=[
            text("txt_level", "Lv.1", (48, 17), 20, (103, 80, 24, 255))]),
        sprite("s_state", "afll_cell_txtState_online", (300, 38)),
        button("btn_yue", "afll_btn_yue", (yue_x, bh / 2), pressed=img("afll_btn_yue_p")),
        button("btn_remove", "afll_btn_remove", (bw - 44, bh / 2), pressed=img("afll_btn_remove_p")),
    ]
    kids = [sprite("s_box", "afll_cell_box", (bw / 2, bh / 2), kids=box_kids)]
    return doc(node("Node", "root", None, kids, size=[bw, bh]),
               note="One friends-list row; the cell takes the size of s_box.")


# ---------------------------------------------------------------- invitation alerts
def alert_show_hide(box_name="s_box", dim_name="i_dimBg"):
    anims = {"showAnimation": {"start": 0, "end": 18}, "hideAnimation": {"start": 20, "end": 32}}
    tl = [
        {"node": box_name, "property": "scale",
         "keys": [[0, [0.3, 0.3]], [12, [1.06, 1.06]], [18, [1, 1]], [20, [1, 1]],
                  [26, [1.06, 1.06]], [32, [0.3, 0.3]]]},
        {"node": box_name, "property": "opacity",
         "keys": [[0, 0], [10, 255], [20, 255], [32, 0]]},
        {"node": dim_name, "property": "opacity",
         "keys": [[0, 0], [10, 255], [20, 255], [32, 0]]},
    ]
    return anims, tl


def _alert_common(bw, bh, head_y, title_pic, name_w):
    pbw, pbh = size_of(img("alertL_progress_bg"))
    return [
        sprite("s_title", title_pic, (bw / 2, bh - 6)),
        node("Node", "n_head", (120, head_y)),
        # one line: a longer name is cut and ellipsised before what stands right of it
        text("txt_name", "好友", (206, head_y + 26), 30, INK, "left", area=[name_w, 40]),
        sprite("s_levelBg", "alertL_level_bg", (254, head_y - 24), kids=[
            text("txt_level", "Lv.1", (48, 17), 20, (103, 80, 24, 255))]),
    ], (pbw, pbh)


def inviter_alert_layer():
    bw, bh = size_of(img("alertL_box"))
    sw, _ = size_of(img("alertL_sign_wait"))
    common, (pbw, pbh) = _alert_common(bw, bh, 330, "alertL_title_inviter",
                                       bw - 104 - sw / 2 - 8 - 206)
    cw, ch = size_of(img("alertL_btn_cancel"))
    box_kids = common + [
        sprite("s_sign", "alertL_sign_wait", (bw - 104, 330)),
        # below the box; shown only where the server takes a withdrawal
        button("btn_cancel", "alertL_btn_cancel", (bw / 2, -ch / 2 - 14),
               pressed=img("alertL_btn_cancel_p"), visible=False),
        sprite("s_txt_hint", "alertL_txt_wait", (bw / 2, 196)),
        sprite("s_progress", "alertL_progress_bg", (bw / 2, 104), kids=[
            node("Node", "n_progress", (4 + 210, pbh / 2)),
            text("txt_time", "10", (pbw - 30, pbh / 2), 26, (255, 255, 255, 255),
                 shadow=((170, 80, 0, 255), (1, -1), 0)),
        ]),
    ]
    kids = [dim(), sprite("s_box", "alertL_box", (CX, 660), kids=box_kids)]
    anims, tl = alert_show_hide()
    return doc(root(kids), anims, tl)


def invitee_alert_layer():
    bw, bh = size_of(img("alertL_box"))
    common, (pbw, pbh) = _alert_common(bw, bh, 340, "alertL_title_invitee", bw - 30 - 206)
    box_kids = common + [
        sprite("s_inviteTxt", "alertL_txt_invitee", (bw / 2, 242)),
        sprite("s_progress", "alertL_progress_bg", (bw / 2, 168), kids=[
            node("Node", "n_progress", (4 + 210, pbh / 2)),
            text("txt_time", "10", (pbw - 30, pbh / 2), 26, (255, 255, 255, 255),
                 shadow=((170, 80, 0, 255), (1, -1), 0)),
        ]),
        button("btn_refuse", "alertL_btn_refuse", (bw / 2 - 130, 66),
               pressed=img("alertL_btn_refuse_p")),
        button("btn_agree", "alertL_btn_agree", (bw / 2 + 130, 66),
               pressed=img("alertL_btn_agree_p")),
    ]
    kids = [dim(), sprite("s_box", "alertL_box", (CX, 660), kids=box_kids)]
    anims, tl = alert_show_hide()
    return doc(root(kids), anims, tl)


# ---------------------------------------------------------------- card collection page
STRIP_X, STRIP_Y, STRIP_W, STRIP_H = 20, 330, 680, 190
CARD_BTN_PITCH = 126


def niang_card_info_layer():
    top = 1205
    tw, th = size_of(img("ncil_btn_card_1"))
    card_btns = []
    for i in range(1, 11):
        cx = 16 + tw / 2 + CARD_BTN_PITCH * (i - 1) + 6
        card_btns.append(button(f"btn_card_{i}", f"ncil_btn_card_{i}", (cx, STRIP_H / 2),
                                kids=[
                                    image_view("i_selected", "ncil_card_selected", (tw / 2, th / 2),
                                               visible=False, zOrder=2),
                                    image_view("i_zz", "ncil_card_lock", (tw / 2, th / 2),
                                               zOrder=1)]))
    inner_w = 16 + CARD_BTN_PITCH * 10 + 12
    kids = [
        image_view("i_bg", "ncil_bg", (CX, H / 2), touchEnabled=True, swallowTouches=True),
        button("btn_back", "ncil_btn_back", (60, top)),
        sprite("s_title", "ncil_title", (CX, top + 4)),
        button("btn_share", "ncil_btn_share", (W - 60, top)),
        # the carousel (added by code at z 1) stands on y 680, 416 high
        sprite("s_cardStage", "sg_card_stage", (CX, 686)),
        sprite("s_cardName", "ncil_txt_cardName_1", (CX, 612)),
        sprite("s_stripBg", "ncil_strip_bg", (CX, STRIP_Y + STRIP_H / 2)),
        node("ScrollView", "ScrollView", (STRIP_X, STRIP_Y), card_btns, size=[STRIP_W, STRIP_H],
             innerSize=[inner_w, STRIP_H], direction="horizontal", scrollBarOpacity=0,
             bounce=True),
        sprite("s_tip", "ncil_txt_tip", (CX, 290)),
        button("btn_NB", "ncil_btn_nb", (CX, 180), pressed=img("ncil_btn_nb_p")),
    ]
    return doc(root(kids), note="Card collection page. The carousel (QYNiangCardInfoShowLayer) "
               "is added by code to this root at z 1, cards on y 680 at scale 0.65.")


# ---------------------------------------------------------------- card draw
def draw_niang_card_layer():
    oy = 720
    do_kids = [
        sprite("s_light", "dncl_light", (0, 130)),
        sprite("s_card", "sg_niang_card_1", (0, 150), scale=0.72),
        sprite("s_txt_getCard", "dncl_txt_getCard", (-120, -230)),
        sprite("s_txt_cardName", "dncl_txt_niangCard_name_1", (110, -230)),
        sprite("s_txt_explain", "sg_txt_wz_gather_1", (0, -266), visible=False),
        button("btn_look", "dncl_btn_look", (-135, -360), pressed=img("dncl_btn_look_p")),
        # a copy's count, written by the code once the server has told it
        text("txt_copies", "", (0, -150), 30, (255, 255, 255, 255),
             shadow=((60, 30, 110, 255), (2, -2), 0), visible=False),
        # back to the result, as btn_ok is on the panel without a card
        button("btn_close", "dncl_btn_close", (W / 2 - 62, H - oy - 70)),
    ]
    no_kids = [
        sprite("s_nubiCard", "dncl_nubiCard", (0, 110)),
        sprite("s_txt_sorry", "dncl_txt_sorry", (0, -110)),
        sprite("s_txt_addNB", "dncl_txt_addNB", (0, -180)),
        button("btn_ok", "dncl_btn_ok", (0, -320), pressed=img("dncl_btn_ok_p")),
    ]
    kids = [
        dim(),
        sprite("s_vignette", "dncl_dim", (CX, H / 2)),
        node("Node", "n_doDraw", (CX, oy), do_kids, visible=False),
        node("Node", "n_noDraw", (CX, oy), no_kids, visible=False),
        button("btn_share", "dncl_btn_share", (CX + 135, oy - 360), pressed=img("dncl_btn_share_p"),
               visible=False),
    ]
    # The reveal (0.7 s), played when the overlay has appeared: the card grows
    # out of the middle past its size and settles, the rays fade in behind it
    # turning; the lines under it stand from the start. A draw without card
    # pops its coin.
    # Last keys are the loaded values; positions are left to the code.
    timeline = [
        track("s_card", "scale", both([[0, 0.12], [24, 0.8], [32, 0.7], [38, 0.72]])),
        track("s_card", "opacity", [[0, 0], [10, 255]]),
        track("s_light", "opacity", [[0, 0], [14, 0], [34, 255]]),
        track("s_light", "scale", both([[0, 0.3], [14, 0.3], [38, 1]])),
        track("s_light", "rotation", [[0, -40], [42, 0]]),
        track("s_nubiCard", "scale", both([[0, 0.2], [22, 1.12], [30, 1]])),
        track("s_nubiCard", "opacity", [[0, 0], [10, 255]]),
    ]
    return doc(root(kids), animations={"showAnimation": {"start": 0, "end": 42}},
               timeline=timeline,
               note="Card draw. The code sets the y of s_txt_getCard and "
               "s_txt_cardName to -200 (with a milestone line) or -230, and plays showAnimation "
               "once the overlay has appeared.")


LAYOUTS = {
    "StartGameLayer": start_game_layer,
    "GameLayer": game_layer,
    "ReadyGoGameLayer": ready_go_layer,
    "MatchSuccessLayer": match_success_layer,
    "GameOverLayer": game_over_layer,
    "GameRulesLayer": rules_layer,
    "AccountLayer": account_layer,
    "QYFriendsListLayer": friends_list_layer,
    "QYFriendCellNode": friend_cell_node,
    "InviterAlertLayer": inviter_alert_layer,
    "InviteeAlertLayer": invitee_alert_layer,
    "QYNiangCardInfoLayer": niang_card_info_layer,
    "DrawNiangCardLayer": draw_niang_card_layer,
}


def generate():
    out = []
    folder = os.path.join(c.RES, "csbFile")
    os.makedirs(folder, exist_ok=True)
    for name, fn in LAYOUTS.items():
        path = os.path.join(folder, name + ".csb")
        with open(path, "w", encoding="utf-8") as f:
            json.dump(fn(), f, ensure_ascii=False, indent=1)
            f.write("\n")
        out.append(path)
    return out


if __name__ == "__main__":
    generate()
