"""Whole-screen previews: each layout with what the game code adds at run time staged on it
(carousel cards, board tiles, heads, bars, list rows), overlays drawn over the screen they cover.
Writes docs/assets/preview_<Layout>.png (720 x 1280).
"""

import math
import os
import random

from PIL import Image

import common as c
import preview as pv

W, H = 720, 1280


def head(anchor, mask, default, frame):
    pv.add(anchor, {"kind": "_Clip", "stencil": f"images/{mask}.png", "children": [
        {"kind": "Sprite", "image": f"images/{default}.png"}]})
    pv.add(anchor, {"kind": "Sprite", "image": f"images/{frame}.png"}, 2)


def spr(pic, x, y, **kw):
    d = {"kind": "Sprite", "image": f"images/{pic}.png", "position": [x, y]}
    d.update(kw)
    return d


def carousel(root_children, lobby, centre_index=4):
    """Stage the ten cards as the carousel code places them after its first step."""
    if lobby:
        S, M, Y, scale, F, B = 50, 360, 601, 0.5, 150, 100
    else:
        S, M, Y, scale, F, B = 120, 360, 680, 0.65, 80, 120
    R = 5 * S
    cards = []
    for i in range(10):
        x = M + S * (i - centre_index)
        if x > M + R:
            x -= 10 * S
        if x < M - R:
            x += 10 * S
        if x > M + F:
            op = (M + F + B - x) * 255 / B
        elif x < M - F:
            op = (x - (M - F - B)) * 255 / B
        else:
            op = 255
        op = 0 if op <= 0 else int(op) & 255
        d = spr(f"sg_niang_card_{i + 1}", x, Y, anchor=[0.5, 0], scale=scale, opacity=op,
                zOrder=1000 + M - abs(int(M - x)))
        if lobby:
            d["rotation"] = (x - M) / 15
            d["position"] = [x, Y - (abs(int(x - M)) // 3)]
        cards.append(d)
    root_children.append({"kind": "Layer", "zOrder": 1, "children": cards})


def lobby():
    t = pv.fresh("csbFile/StartGameLayer.csb")
    pv.find(t["root"], "txt_onlineNumber")["text"] = "1288 人正在玩"
    carousel(t["root"]["children"], True)
    return pv.render(t)


def match(selected=(2, 3), link=True):
    t = pv.fresh("csbFile/GameLayer.csb")
    root = t["root"]
    rnd = random.Random(5)
    types = [k for k in range(1, 11) for _ in range(4)][:35] * 2
    rnd.shuffle(types)
    empty = {(1, 1), (2, 1), (4, 6), (4, 7), (5, 7), (0, 9)}
    for x in range(7):
        for y in range(10):
            px, py = 75 + 95 * x, 970 - 95 * y
            pv.add(root, spr("icon_bottom_bg_k", px, py), 8)
            if (x, y) in empty:
                continue
            ty = types[x * 10 + y]
            look = "selected" if (x, y) == selected else "normal"
            if look == "selected":
                pv.add(root, spr("icon_selected_kuang", px, py), 10)
            pv.add(root, spr(f"icon_{look}_{ty}", px, py), 10)
    # a link line as drawDrawLine draws it (yellow, 12 wide) between two cells
    line = {"kind": "_Line", "points": [(75 + 95 * 2, 970 - 95 * 3), (75 + 95 * 2, 970 - 95 * 1),
                                        (75 + 95 * 4, 970 - 95 * 1)]}
    left = pv.find(root, "s_progressLeft_1")
    right = pv.find(root, "s_progressRight_1")
    bw, bh = Image.open(os.path.join(c.RES, left["image"])).size
    wl, wr = int(14 / 35 * bw), int(9 / 35 * bw)
    left["_rect"] = [0, 0, wl, bh]
    right["_rect"] = [bw - wr, 0, wr, bh]
    lx, ly = left["position"]
    rx, ry = right["position"]
    hl = pv.add(root, {"kind": "Node", "position": [lx + wl, ly]}, 3)
    hr = pv.add(root, {"kind": "Node", "position": [rx - wr, ry]}, 2)
    head(hl, "head_mask", "definedHead", "head_kuang")
    head(hr, "head_mask", "definedHead", "head_kuang")
    pv.find(root, "txt_name_left")["text"] = "阳光小熊"
    pv.find(root, "txt_name_right")["text"] = "喵喵酱"
    pv.find(root, "i_level_left/txt_level_left")["text"] = "Lv.12"
    pv.find(root, "i_level_right/txt_level_right")["text"] = "Lv.9"
    img = pv.render(t)
    if link:
        draw_line(img, line["points"])
    return img


def draw_line(img, pts):
    from PIL import ImageDraw
    d = ImageDraw.Draw(img)
    sp = [(x, H - y) for x, y in pts]
    for a, b in zip(sp, sp[1:]):
        d.line([a, b], fill=(249, 254, 14, 255), width=12)
        for p in (a, b):
            d.ellipse([p[0] - 6, p[1] - 6, p[0] + 6, p[1] + 6], fill=(249, 254, 14, 255))


def ready_go(sign=False):
    base = match(selected=None, link=False)
    t = pv.fresh("csbFile/ReadyGoGameLayer.csb")
    root = t["root"]
    if sign:
        for n in ("s_progress0", "s_progressTxt", "s_panel", "s_txt"):
            pv.find(root, n)["visible"] = False
        s = pv.find(root, "s_ready")
        s["visible"], s["opacity"] = True, 255
    else:
        pv.add(pv.find(root, "n_progress1"),
               {"kind": "_Progress", "image": "images/rggl_progress_1.png", "_percent": 62}, 2)
        pv.find(root, "s_txt")["image"] = "images/rggl_ss_txt_2.png"
    return pv.render(t, base)


def match_success():
    t = pv.fresh("csbFile/MatchSuccessLayer.csb")
    root = t["root"]
    for i in (1, 2):
        head(pv.find(root, f"n_headNode_{i}"), "msl_headMask_pps", "msl_definedHead_pps",
             "msl_headKuang_pps")
    pv.find(root, "txt_name_1")["text"] = "阳光小熊"
    pv.find(root, "txt_name_2")["text"] = "喵喵酱"
    return pv.render(t, lobby())


def game_over(win=True):
    t = pv.fresh("csbFile/GameOverLayer.csb")
    root = t["root"]
    box = pv.find(root, "i_box")
    head(pv.find(box, "n_head"), "gol_headMask_self", "gol_definedHead_s", "gol_headKuang_self")
    head(pv.find(box, "n_fhead"), "gol_headKuang_op", "gol_definedHead_o", "gol_headMask_op")
    p0 = pv.find(box, "s_progress0")
    pv.add(box, {"kind": "_Progress", "image": "images/gol_progress1.png", "_percent": 64,
                 "position": p0["position"]}, 2)
    for path, s in (("txt_name", "阳光小熊"), ("txt_level", "lv.12"), ("txt_fname", "喵喵酱"),
                    ("txt_addExp", "+30"), ("txt_nubi", "Nubi:120"), ("txt_addNB", "+20")):
        pv.find(box, path)["text"] = s
    pv.find(root, "s_top_resultSign")["image"] = \
        "images/gol_result_win.png" if win else "images/gol_result_fail.png"
    return pv.render(t, match(selected=None, link=False))


def rules():
    return pv.render(pv.fresh("csbFile/GameRulesLayer.csb"), lobby())


def friend_row(state, name, level):
    t = pv.fresh("csbFile/QYFriendCellNode.csb")
    box = pv.find(t["root"], "s_box")
    head(pv.find(box, "n_headNode"), "afll_cell_headMask", "afll_cell_headImage",
         "afll_cell_headKuang")
    pv.find(box, "txt_name")["text"] = name
    pv.find(box, "s_level/txt_level")["text"] = f"Lv.{level}"
    pv.find(box, "s_state")["image"] = "images/afll_cell_txtState_%s.png" % (
        {0: "offline", 1: "online", 2: "pk"}[state])
    pv.find(box, "btn_yue")["visible"] = state == 1
    if state == 0:
        for nd in (box, pv.find(box, "txt_name"), pv.find(box, "s_level"),
                   pv.find(box, "s_level/txt_level")):
            nd["_gray"] = True
        pv.find(box, "txt_name")["textColor"] = [238, 233, 222, 255]
        pv.find(box, "txt_name")["shadow"] = {"color": [20, 20, 20, 255], "offset": [1, 1],
                                              "blur": 0}
        pv.find(box, "s_level/txt_level")["textColor"] = [40, 20, 35, 255]
    return t["root"]


def friends(rows=True):
    t = pv.fresh("csbFile/QYFriendsListLayer.csb")
    root = t["root"]
    lv = pv.find(root, "listView")
    if rows:
        people = [(1, "喵喵酱", 15), (1, "阳光小熊", 12), (2, "Lucky星", 20), (2, "豆豆", 7),
                  (0, "小海豚", 18), (0, "阿狸", 3)]
        lw, lh = lv["size"]
        y = lh
        for st, nm, lvl in people:
            row = friend_row(st, nm, lvl)
            y -= 124
            row["position"] = [0, y]
            pv.add(lv, row)
            y -= lv.get("itemSpacing", 0)
    else:
        pv.find(root, "s_noFriendSign")["visible"] = True
    return pv.render(t, lobby())


def alert_layer(name, base):
    t = pv.fresh(f"csbFile/{name}.csb")
    box = pv.find(t["root"], "s_box")
    head(pv.find(box, "n_head"), "alertL_headmask", "alertL_headImage", "alertL_headKuang")
    pv.find(box, "txt_name")["text"] = "喵喵酱"
    pv.find(box, "s_levelBg/txt_level")["text"] = "Lv.15"
    pv.add(pv.find(box, "s_progress/n_progress"),
           {"kind": "_Progress", "image": "images/alertL_progress1.png", "_percent": 70}, 2)
    pv.find(box, "s_progress/txt_time")["text"] = "7"
    return pv.render(t, base)


def card_page():
    t = pv.fresh("csbFile/QYNiangCardInfoLayer.csb")
    root = t["root"]
    carousel(root["children"], False, centre_index=2)
    owned = {0, 2, 4, 5}
    sv = pv.find(root, "ScrollView")
    for i in range(10):
        b = pv.find(sv, f"btn_card_{i + 1}")
        pv.find(b, "i_zz")["visible"] = i not in owned
        pv.find(b, "i_selected")["visible"] = i == 2
    pv.find(root, "s_cardName")["image"] = "images/ncil_txt_cardName_3.png"
    return pv.render(t, lobby())


def draw_card(got=True):
    t = pv.fresh("csbFile/DrawNiangCardLayer.csb")
    root = t["root"]
    if got:
        d = pv.find(root, "n_doDraw")
        d["visible"] = True
        pv.find(root, "btn_share")["visible"] = True
        pv.find(d, "s_card")["image"] = "images/sg_niang_card_6.png"
        pv.find(d, "s_txt_cardName")["image"] = "images/dncl_txt_niangCard_name_6.png"
        ex = pv.find(d, "s_txt_explain")
        ex["visible"] = True
        for n in ("s_txt_getCard", "s_txt_cardName"):
            pv.find(d, n)["position"][1] = -200
    else:
        pv.find(root, "n_noDraw")["visible"] = True
    return pv.render(t, match(selected=None, link=False))


PREVIEWS = {
    "StartGameLayer": lobby,
    "GameLayer": match,
    "ReadyGoGameLayer": ready_go,
    "ReadyGoGameLayer_sign": lambda: ready_go(True),
    "MatchSuccessLayer": match_success,
    "GameOverLayer": game_over,
    "GameOverLayer_fail": lambda: game_over(False),
    "GameRulesLayer": rules,
    "QYFriendsListLayer": friends,
    "QYFriendsListLayer_empty": lambda: friends(False),
    "QYFriendCellNode": None,
    "InviterAlertLayer": lambda: alert_layer("InviterAlertLayer", friends()),
    "InviteeAlertLayer": lambda: alert_layer("InviteeAlertLayer", lobby()),
    "QYNiangCardInfoLayer": card_page,
    "DrawNiangCardLayer": draw_card,
    "DrawNiangCardLayer_noCard": lambda: draw_card(False),
}


def cell_preview():
    img = Image.new("RGBA", (720, 3 * 150 + 30), (120, 90, 200, 255))
    for i, (st, nm) in enumerate(((1, "喵喵酱"), (2, "Lucky星"), (0, "小海豚"))):
        row = friend_row(st, nm, 10 + i)
        row["position"] = [60, img.height - 30 - 150 * i - 124]
        sub = {"root": {"kind": "Node", "children": [row]}}
        tmp = pv.render(sub, Image.new("RGBA", (W, H), (0, 0, 0, 0)))
        img.alpha_composite(tmp.crop((0, H - img.height, W, H)))
    return img


def main(only=None):
    os.makedirs(c.DOCS, exist_ok=True)
    out = []
    for name, fn in PREVIEWS.items():
        if only and name not in only:
            continue
        img = cell_preview() if fn is None else fn()
        path = os.path.join(c.DOCS, f"preview_{name}.png")
        img.convert("RGB").save(path, optimize=True)
        out.append(path)
    return out


if __name__ == "__main__":
    import sys
    for p in main(sys.argv[1:] or None):
        print(p)
