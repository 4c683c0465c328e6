"""Layout previewer: renders a mivo-layout file (csbFile/*.csb) at 720 x 1280 with Pillow.

It follows docs/layout-format.md: positions in the parent's space (origin at the parent's
bottom-left corner, y up), anchors, scale, clockwise rotation, cascaded opacity, visibility,
z-order (negative z before the parent), clipping list and scroll views. It is a design tool, not the
engine's renderer; scenes.py uses it to stage what the game code adds at run time (carousel, tiles,
heads, bars) so the previews show whole screens.

    /usr/bin/python3 preview.py csbFile/GameRulesLayer.csb out.png
"""

import copy
import json
import math
import os
import sys

from PIL import Image, ImageChops

import common as c

W, H = 720, 1280
CONTAINER_KINDS = ("Node", "Layer", "ListView", "ScrollView")
_pics = {}


def picture(path):
    if path not in _pics:
        full = os.path.join(c.RES, path)
        _pics[path] = Image.open(full).convert("RGBA") if os.path.exists(full) else None
    return _pics[path]


def load(rel):
    with open(os.path.join(c.RES, rel), encoding="utf-8") as f:
        return json.load(f)


# ---------------------------------------------------------------- tree helpers
def find(nd, path):
    """Find a node by a '/'-separated path of names, each a direct child of the previous."""
    cur = nd
    for part in path.split("/"):
        nxt = None
        for ch in cur.get("children", []):
            if ch.get("name") == part:
                nxt = ch
                break
        if nxt is None:
            raise KeyError(path)
        cur = nxt
    return cur


def add(parent, child, z=None):
    if z is not None:
        child["zOrder"] = z
    parent.setdefault("children", []).append(child)
    return child


# ---------------------------------------------------------------- geometry
def mat_mul(a, b):
    return [[sum(a[i][k] * b[k][j] for k in range(3)) for j in range(3)] for i in range(3)]


def translate(x, y):
    return [[1, 0, x], [0, 1, y], [0, 0, 1]]


def scale_m(sx, sy):
    return [[sx, 0, 0], [0, sy, 0], [0, 0, 1]]


def rotate_cw(deg):
    r = math.radians(deg)
    return [[math.cos(r), math.sin(r), 0], [-math.sin(r), math.cos(r), 0], [0, 0, 1]]


def apply(m, x, y):
    return m[0][0] * x + m[0][1] * y + m[0][2], m[1][0] * x + m[1][1] * y + m[1][2]


def invert(m):
    a, b, cc = m[0]
    d, e, f = m[1]
    det = a * e - b * d
    return [[e / det, -b / det, (b * f - cc * e) / det], [-d / det, a / det, (cc * d - a * f) / det],
            [0, 0, 1]]


def content_size(nd):
    if "size" in nd:
        return tuple(nd["size"])
    k = nd["kind"]
    if "_rect" in nd:
        return tuple(nd["_rect"][2:4])
    if k in ("Sprite", "ImageView", "_Progress"):
        p = picture(nd.get("image", "")) if nd.get("image") else None
        return p.size if p else (0, 0)
    if k == "Button":
        p = picture(nd.get("normal", ""))
        return p.size if p else (0, 0)
    if k == "Text":
        w, h, _ = c.text_size(nd.get("text", ""), nd.get("fontSize", 24))
        return (w, h)
    return (0, 0)


def default_anchor(nd):
    return [0, 0] if nd["kind"] in CONTAINER_KINDS else [0.5, 0.5]


def local_matrix(nd):
    x, y = nd.get("position", [0, 0])
    s = nd.get("scale", 1)
    sx, sy = (s, s) if isinstance(s, (int, float)) else s
    ax, ay = nd.get("anchor", default_anchor(nd))
    w, h = content_size(nd)
    m = translate(x, y)
    m = mat_mul(m, rotate_cw(nd.get("rotation", 0)))
    m = mat_mul(m, scale_m(sx, sy))
    return mat_mul(m, translate(-ax * w, -ay * h))


SCREEN = [[1, 0, 0], [0, -1, H], [0, 0, 1]]  # y-up design space to y-down picture space


# ---------------------------------------------------------------- drawing
def draw_picture(layer, pic, world, w, h, opacity, rect=None, gray=False):
    """Draw pic stretched over the local box [0,w]x[0,h] (y up) of a node with matrix world."""
    if pic is None or w <= 0 or h <= 0:
        return
    if rect:
        rx, ry, rw, rh = rect
        if rw <= 0 or rh <= 0:
            return
        pic = pic.crop((int(rx), int(ry), int(rx + rw), int(ry + rh)))
    if gray:
        lum = pic.convert("L")
        pic = Image.merge("RGBA", (lum, lum, lum, pic.getchannel("A")))
    pw, ph = pic.size
    # picture pixel (u, v) -> local (u * w / pw, h - v * h / ph) -> world -> screen
    to_local = [[w / pw, 0, 0], [0, -h / ph, h], [0, 0, 1]]
    m = mat_mul(SCREEN, mat_mul(world, to_local))
    inv = invert(m)
    data = (inv[0][0], inv[0][1], inv[0][2], inv[1][0], inv[1][1], inv[1][2])
    if opacity < 255:
        a = pic.getchannel("A").point(lambda v: v * opacity // 255)
        pic = pic.copy()
        pic.putalpha(a)
    out = pic.transform(layer.size, Image.AFFINE, data, resample=Image.BICUBIC)
    layer.alpha_composite(out)


def draw_text_node(layer, nd, world, opacity):
    s = nd.get("text", "")
    if not s:
        return
    size = nd.get("fontSize", 24)
    w, h = content_size(nd)
    tmp = c.canvas(int(w) + 8, int(h) + 8)
    col = tuple(nd.get("textColor", [255, 255, 255, 255]))
    if len(col) == 3:
        col += (255,)
    sh = nd.get("shadow")
    if sh:
        dx, dy = sh["offset"]
        c.draw_text(tmp, (4 + dx, 4 - dy), s, size, tuple(sh["color"]), 0, anchor="la",
                    align=nd.get("hAlign", "center"))
    c.draw_text(tmp, (4, 4), s, size, col, 0, anchor="la", align=nd.get("hAlign", "center"))
    if nd.get("_gray"):
        lum = tmp.convert("L")
        tmp = Image.merge("RGBA", (lum, lum, lum, tmp.getchannel("A")))
    m = mat_mul(world, translate(-4, -4))
    draw_picture(layer, tmp, m, w + 8, h + 8, opacity)


def render_node(layer, nd, parent_world, parent_opacity):
    if not nd.get("visible", True):
        return
    world = mat_mul(parent_world, local_matrix(nd))
    opacity = nd.get("opacity", 255) * parent_opacity // 255
    child_opacity = opacity if nd.get("cascadeOpacity", True) else parent_opacity
    kids = sorted(enumerate(nd.get("children", [])), key=lambda t: (t[1].get("zOrder", 0), t[0]))
    kind = nd["kind"]
    w, h = content_size(nd)

    clip = kind in ("ListView", "ScrollView") and nd.get("clipping", True)
    clip = clip or kind == "_Clip"
    target = c.canvas(*layer.size) if clip else layer

    for _, ch in kids:
        if ch.get("zOrder", 0) < 0:
            render_node(target, ch, world, child_opacity)
    if kind in ("Sprite", "ImageView"):
        draw_picture(target, picture(nd["image"]) if nd.get("image") else None, world, w, h,
                     opacity, nd.get("_rect"), nd.get("_gray", False))
    elif kind == "Button":
        key = "normal" if nd.get("enabled", True) else "disabled"
        pic = picture(nd.get(key, nd.get("normal")))
        draw_picture(target, pic, world, w, h, opacity, None, nd.get("_gray", False))
    elif kind == "Text":
        draw_text_node(target, nd, world, opacity)
    elif kind == "_Progress":
        pic = picture(nd["image"])
        pct = max(0.0, min(100.0, nd.get("_percent", 0))) / 100.0
        rect = (0, 0, pic.width * pct, pic.height)
        draw_picture(target, pic, world, w * pct, h, opacity, rect)
    inner_world = world
    if kind == "ScrollView":
        iw, ih = nd.get("innerSize", [w, h])
        inner_world = mat_mul(world, translate(-nd.get("_offsetX", 0), h - ih))
    for _, ch in kids:
        if ch.get("zOrder", 0) >= 0:
            render_node(target, ch, inner_world, child_opacity)

    if clip:
        if kind == "_Clip":
            st = c.canvas(*layer.size)
            sw, shh = picture(nd["stencil"]).size
            sm = mat_mul(world, translate(-sw / 2, -shh / 2))
            draw_picture(st, picture(nd["stencil"]), sm, sw, shh, 255)
            mask = st.getchannel("A").point(lambda v: 255 if v > 204 else 0)
        else:
            mask = Image.new("L", layer.size, 0)
            pts = [apply(mat_mul(SCREEN, world), x, y) for x, y in ((0, 0), (w, 0), (w, h), (0, h))]
            from PIL import ImageDraw
            ImageDraw.Draw(mask).polygon(pts, fill=255)
        target.putalpha(ImageChops.multiply(target.getchannel("A"), mask))
        layer.alpha_composite(target)


def render(tree, base=None):
    img = base.copy() if base is not None else Image.new("RGBA", (W, H), (20, 20, 30, 255))
    render_node(img, tree["root"] if "root" in tree else tree,
                [[1, 0, 0], [0, 1, 0], [0, 0, 1]], 255)
    return img


def fresh(rel):
    return copy.deepcopy(load(rel))


if __name__ == "__main__":
    src, out = sys.argv[1], sys.argv[2]
    render(load(src)).convert("RGB").save(out)
