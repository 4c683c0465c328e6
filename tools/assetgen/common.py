"""Drawing helpers shared by the picture generators.

Everything is drawn with Pillow only. Shapes are drawn on a 4x canvas and scaled down, because
ImageDraw itself does not antialias; text is drawn at its final size (FreeType antialiases it).
"""

import math
import os
import subprocess

from PIL import Image, ImageChops, ImageDraw, ImageFilter, ImageFont

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
RES = os.path.join(ROOT, "resources")
DOCS = os.path.join(ROOT, "docs", "assets")

CJK_FONT = "/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf"
LATIN_FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"
EMOJI_FONT = "/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf"
EMOJI_STRIKE = 109  # the only size the colour bitmap font carries

SS = 4  # supersampling factor for shapes

# The language pictures are made in: "zh" writes resources/, "en" resources/en/ with every
# Chinese text replaced by its English (english.py). generate_all.py runs the text-bearing
# generators once per language.
LANG = "zh"

# ---------------------------------------------------------------- palette
INK = (92, 52, 24)  # warm dark brown for text on cream panels
INK_SOFT = (150, 104, 60)
CREAM = (255, 249, 236)
CREAM_EDGE = (255, 214, 140)
WHITE = (255, 255, 255)

# button colour sets: (top, bottom, rim, text stroke)
BTN = {
    "orange": ((255, 214, 80), (255, 140, 26), (214, 96, 0), (176, 70, 0)),
    "green": ((132, 232, 120), (40, 182, 90), (22, 128, 62), (18, 104, 50)),
    "blue": ((118, 206, 255), (48, 132, 255), (30, 88, 196), (24, 70, 160)),
    "red": ((255, 150, 150), (240, 70, 96), (176, 34, 62), (150, 26, 50)),
    "purple": ((208, 160, 255), (140, 84, 240), (96, 50, 184), (80, 40, 160)),
    "grey": ((224, 224, 228), (168, 168, 178), (120, 120, 130), (100, 100, 110)),
}

# background gradient of the screens (sky blue to violet)
BG_TOP = (96, 170, 255)
BG_BOTTOM = (150, 96, 240)

_font_cache = {}


def font(size):
    key = ("cjk", size)
    if key not in _font_cache:
        _font_cache[key] = ImageFont.truetype(CJK_FONT, size, layout_engine=ImageFont.Layout.RAQM)
    return _font_cache[key]


def emoji_font():
    key = ("emoji", EMOJI_STRIKE)
    if key not in _font_cache:
        _font_cache[key] = ImageFont.truetype(
            EMOJI_FONT, EMOJI_STRIKE, layout_engine=ImageFont.Layout.RAQM)
    return _font_cache[key]


# ---------------------------------------------------------------- basics
def canvas(w, h, color=(0, 0, 0, 0)):
    return Image.new("RGBA", (int(w), int(h)), color)


def lerp(a, b, t):
    return a + (b - a) * t


def mix(c1, c2, t):
    return tuple(int(round(lerp(a, b, t))) for a, b in zip(c1, c2))


def vgradient(w, h, top, bottom, alpha=255):
    """A vertical gradient image (RGBA)."""
    col = Image.new("RGBA", (1, h))
    for y in range(h):
        t = y / max(1, h - 1)
        c = mix(top, bottom, t)
        a = alpha if not isinstance(alpha, tuple) else int(lerp(alpha[0], alpha[1], t))
        col.putpixel((0, y), c[:3] + (a,))
    return col.resize((w, h), Image.NEAREST)


def rgradient(size, inner, outer):
    """Radial gradient filling a square of side `size`."""
    w = h = size
    img = canvas(w, h)
    px = img.load()
    cx = cy = (size - 1) / 2
    rmax = size / 2
    for y in range(h):
        for x in range(w):
            t = min(1.0, math.hypot(x - cx, y - cy) / rmax)
            px[x, y] = mix(inner, outer, t)
    return img


def shape_mask(w, h, draw_fn):
    """Draw a white shape with draw_fn(draw, scale) on a supersampled L canvas; return an L mask."""
    big = Image.new("L", (int(w * SS), int(h * SS)), 0)
    draw_fn(ImageDraw.Draw(big), SS)
    return big.resize((int(w), int(h)), Image.LANCZOS)


def rrect_mask(w, h, r, inset=0):
    def fn(d, s):
        d.rounded_rectangle(
            [inset * s, inset * s, (w - inset) * s - 1, (h - inset) * s - 1], radius=r * s,
            fill=255)
    return shape_mask(w, h, fn)


def ellipse_mask(w, h, inset=0):
    def fn(d, s):
        d.ellipse([inset * s, inset * s, (w - inset) * s - 1, (h - inset) * s - 1], fill=255)
    return shape_mask(w, h, fn)


def poly_mask(w, h, pts):
    def fn(d, s):
        d.polygon([(x * s, y * s) for x, y in pts], fill=255)
    return shape_mask(w, h, fn)


def fill_mask(img, mask, fill):
    """Paint `fill` (colour tuple or RGBA image of the same size) through `mask` onto img."""
    if isinstance(fill, tuple):
        layer = Image.new("RGBA", img.size, fill[:3] + (255,))
        a = mask if len(fill) < 4 else ImageChops.multiply(
            mask, Image.new("L", img.size, fill[3]))
    else:
        layer = fill
        a = ImageChops.multiply(mask, fill.getchannel("A"))
    layer = layer.copy()
    layer.putalpha(a)
    img.alpha_composite(layer)
    return img


def paste_mask(dst, mask, fill, xy):
    """Like fill_mask, for a mask smaller than dst, placed at xy."""
    tmp = canvas(*dst.size)
    m = Image.new("L", dst.size, 0)
    m.paste(mask, (int(xy[0]), int(xy[1])))
    if isinstance(fill, tuple):
        fill_mask(tmp, m, fill)
    else:
        f = canvas(*dst.size)
        f.paste(fill, (int(xy[0]), int(xy[1])))
        fill_mask(tmp, m, f)
    dst.alpha_composite(tmp)


def shadow_of(mask, blur=6, offset=(0, 4), alpha=90, color=(40, 20, 60)):
    """A soft shadow layer (RGBA) from an L mask of the same size as the image."""
    m = Image.new("L", mask.size, 0)
    m.paste(mask, offset)
    m = m.filter(ImageFilter.GaussianBlur(blur))
    m = m.point(lambda v: v * alpha // 255)
    layer = Image.new("RGBA", mask.size, color + (255,))
    layer.putalpha(m)
    return layer


def grow(mask, px):
    """Dilate an L mask by about px pixels (soft)."""
    if px <= 0:
        return mask
    m = mask.filter(ImageFilter.MaxFilter(2 * int(px) + 1))
    return m


# ---------------------------------------------------------------- text
# DroidSansFallbackFull carries CJK only (no Basic Latin, not even digits), so every text is split
# into runs: CJK glyphs from Droid, everything else from DejaVu Sans Bold.
_droid_ranges = None


def _droid_has(ch):
    global _droid_ranges
    if _droid_ranges is None:
        out = subprocess.run(["fc-query", "-f", "%{charset}", CJK_FONT], capture_output=True,
                             text=True, check=True).stdout
        rs = []
        for part in out.split():
            a, _, b = part.partition("-")
            rs.append((int(a, 16), int(b or a, 16)))
        _droid_ranges = rs
    cp = ord(ch)
    if cp < 0x2E80:  # Latin, digits, general punctuation: always the Latin font for one look
        return False
    return any(a <= cp <= b for a, b in _droid_ranges)


def latin_font(size):
    key = ("latin", size)
    if key not in _font_cache:
        _font_cache[key] = ImageFont.truetype(LATIN_FONT, size, layout_engine=ImageFont.Layout.RAQM)
    return _font_cache[key]


def _runs(line, size):
    runs = []
    for ch in line:
        cjk = _droid_has(ch) or ch == " " and runs and runs[-1][0] is font(size)
        f = font(size) if cjk else latin_font(size)
        if runs and runs[-1][0] is f:
            runs[-1][1] += ch
        else:
            runs.append([f, ch])
    return runs


def _line_metrics(line, size, stroke):
    w = 0
    for f, t in _runs(line, size):
        w += f.getlength(t)
    asc, desc = font(size).getmetrics()
    return w + 2 * stroke, asc, desc


def has_cjk(text):
    return any("\u3000" <= ch <= "\u9fff" or "\uff00" <= ch <= "\uffef" for ch in text)


def tr(text):
    """The text in the pictures' language: as it is in Chinese, its English from english.py in
    English. Text without Chinese (already English, numbers, "Nubi") is left alone."""
    if LANG == "zh" or not has_cjk(text):
        return text
    import english
    if text not in english.EN:
        raise KeyError(f"no English for {text!r} (tools/assetgen/english.py)")
    return english.EN[text]


def quoted(name):
    """A name in title marks: 「name」 in Chinese, “name” in English."""
    return f"「{name}」" if LANG == "zh" else f"“{tr(name)}”"


def text_size(text, size, stroke=0):
    """(width, height, box) of the visible text; box is relative to the top-left anchor."""
    text = tr(text)
    lines = text.split("\n")
    ws = [_line_metrics(ln, size, stroke)[0] for ln in lines]
    asc, desc = font(size).getmetrics()
    lh = int(size * 1.3)
    h = (len(lines) - 1) * lh + int(size * 1.08) + 2 * stroke
    w = int(math.ceil(max(ws)))
    return w, h, (0, 0, w, h)


def draw_text(img, xy, text, size, fill=INK, stroke=0, stroke_fill=WHITE, anchor="mm",
              spacing=None, align="center", shadow=None):
    """Draw text with its anchor point (l/m/r + a/m/d-like t/m/b) at xy.

    shadow=(dx, dy, rgba) adds a soft drop shadow. Multi-line text ('\n') is centred per line
    unless align says otherwise."""
    text = tr(text)
    lines = text.split("\n")
    lh = int(size * 1.3) if spacing is None else size + spacing
    asc, desc = font(size).getmetrics()
    block_h = (len(lines) - 1) * lh + int(size * 1.08)
    widths = [_line_metrics(ln, size, stroke)[0] for ln in lines]
    bw = max(widths)
    ax = {"l": 0.0, "m": 0.5, "r": 1.0}[anchor[0]]
    ay = {"a": 0.0, "t": 0.0, "m": 0.5, "b": 1.0, "d": 1.0, "s": 1.0}[anchor[1]]
    x0 = xy[0] - ax * bw
    y0 = xy[1] - ay * block_h
    targets = []
    if shadow:
        targets.append(("shadow", shadow))
    targets.append(("main", None))
    for kind, sh in targets:
        layer = canvas(*img.size) if kind == "shadow" else img
        d = ImageDraw.Draw(layer)
        for i, ln in enumerate(lines):
            lw = widths[i]
            lx = x0 + {"left": 0, "center": (bw - lw) / 2, "right": bw - lw}[align] + stroke
            base = y0 + i * lh + size * 0.88
            if kind == "shadow":
                lx += sh[0]
                base += sh[1]
            for f, t in _runs(ln, size):
                col = sh[2] if kind == "shadow" else fill
                scol = sh[2] if kind == "shadow" else stroke_fill
                d.text((lx, base), t, font=f, fill=col, anchor="ls", stroke_width=stroke,
                       stroke_fill=scol)
                lx += f.getlength(t)
        if kind == "shadow":
            img.alpha_composite(layer.filter(ImageFilter.GaussianBlur(1.2)))
    return img


def fit_text_size(text, max_w, size, stroke=0, min_size=14):
    while size > min_size and text_size(text, size, stroke)[0] > max_w:
        size -= 1
    return size


def label(text, size, fill=WHITE, stroke=3, stroke_fill=(120, 60, 0), pad=6, shadow=True):
    """A free-standing text picture, sized to the text."""
    w, h, _ = text_size(text, size, stroke)
    img = canvas(w + 2 * pad, h + 2 * pad + 3)
    draw_text(img, (pad, pad), text, size, fill, stroke, stroke_fill, anchor="la",
              shadow=(0, 3, (0, 0, 0, 90)) if shadow else None)
    return img


# ---------------------------------------------------------------- emoji
_emoji_cache = {}


def emoji(ch, size, outline=0, outline_color=WHITE, sharpen=False):
    """Render an emoji from the colour font (at its native strike) and scale to `size` px high."""
    key = (ch, size, outline, outline_color, sharpen)
    if key in _emoji_cache:
        return _emoji_cache[key].copy()
    f = emoji_font()
    tmp = canvas(200, 180)
    ImageDraw.Draw(tmp).text((20, 20), ch, font=f, embedded_color=True)
    bbox = tmp.getchannel("A").getbbox()
    tmp = tmp.crop(bbox)
    scale = size / max(tmp.size)
    nw, nh = max(1, round(tmp.width * scale)), max(1, round(tmp.height * scale))
    img = tmp.resize((nw, nh), Image.LANCZOS)
    if sharpen:
        img = img.filter(ImageFilter.UnsharpMask(radius=1.6, percent=80, threshold=2))
    if outline:
        pad = outline + 2
        out = canvas(nw + 2 * pad, nh + 2 * pad)
        a = Image.new("L", out.size, 0)
        a.paste(img.getchannel("A"), (pad, pad))
        ring = grow(a, outline).filter(ImageFilter.GaussianBlur(0.8))
        fill_mask(out, ring, outline_color)
        out.alpha_composite(img, (pad, pad))
        img = out
    _emoji_cache[key] = img
    return img.copy()


def paste_center(dst, src, cx, cy):
    dst.alpha_composite(src, (int(round(cx - src.width / 2)), int(round(cy - src.height / 2))))


# ---------------------------------------------------------------- panels & buttons
def panel(w, h, r=28, top=CREAM, bottom=(255, 240, 212), rim=CREAM_EDGE, rim_w=5, shadow=True,
          margin=None, gloss=True):
    """Rounded cream panel with a rim and a soft shadow. The shadow lives inside the picture
    margin so the panel's visible box is centred in the picture."""
    m = margin if margin is not None else (14 if shadow else 0)
    W, H = w + 2 * m, h + 2 * m
    img = canvas(W, H)
    outer = Image.new("L", (W, H), 0)
    outer.paste(rrect_mask(w, h, r), (m, m))
    if shadow:
        img.alpha_composite(shadow_of(outer, blur=8, offset=(0, 6), alpha=110))
    fill_mask(img, outer, rim)
    inner = Image.new("L", (W, H), 0)
    inner.paste(rrect_mask(w - 2 * rim_w, h - 2 * rim_w, max(4, r - rim_w)), (m + rim_w, m + rim_w))
    grad = canvas(W, H)
    grad.paste(vgradient(w, h, top, bottom), (m, m))
    fill_mask(img, inner, grad)
    if gloss:
        hl = Image.new("L", (W, H), 0)
        hl.paste(rrect_mask(w - 4 * rim_w, max(8, h // 7), max(4, r - 2 * rim_w)),
                 (m + 2 * rim_w, m + rim_w + 3))
        fill_mask(img, hl, (255, 255, 255, 70))
    return img


def button(w, h, text, color="orange", size=None, icon=None, r=None, text_color=WHITE,
           pressed=False):
    """A glossy pill button with Chinese text (and an optional emoji icon on the left)."""
    top, bottom, rim, stroke = BTN[color]
    if pressed:
        top, bottom = mix(top, (0, 0, 0), 0.12), mix(bottom, (0, 0, 0), 0.12)
    r = r if r is not None else h // 2
    depth = max(4, h // 14)
    img = canvas(w, h)
    body = rrect_mask(w, h - 2, r)
    full = Image.new("L", (w, h), 0)
    full.paste(body, (0, 2))
    img.alpha_composite(shadow_of(full, blur=3, offset=(0, 1), alpha=90))
    fill_mask(img, full, rim)  # the darker lower edge gives depth
    face = Image.new("L", (w, h), 0)
    face.paste(rrect_mask(w - 6, h - depth - 6, r - 3), (3, 3 if not pressed else 5))
    grad = canvas(w, h)
    grad.paste(vgradient(w - 6, h - depth - 6, top, bottom), (3, 3))
    fill_mask(img, face, grad)
    gloss = Image.new("L", (w, h), 0)
    gloss.paste(rrect_mask(w - 2 * r // 2 - 10, (h - depth) // 3, r // 2), (r // 2 + 5, 7))
    fill_mask(img, gloss, (255, 255, 255, 90))
    cy = (h - depth) / 2 + (2 if pressed else 0) + 1
    size = size or int(h * 0.42)
    if text:
        tx = w / 2
        avail = w - 2 * max(18, r * 0.6)
        if icon:
            ico = emoji(icon, int(h * 0.5))
            size = fit_text_size(text, avail - ico.width - 8, size, 3)
            tw = text_size(text, size, 3)[0]
            total = ico.width + 8 + tw
            x0 = w / 2 - total / 2
            paste_center(img, ico, x0 + ico.width / 2, cy)
            tx = x0 + ico.width + 8 + tw / 2
        else:
            size = fit_text_size(text, avail, size, 3)
        draw_text(img, (tx, cy), text, size, text_color, 3, stroke,
                  shadow=(0, 2, stroke + (120,)))
    elif icon:
        paste_center(img, emoji(icon, int(h * 0.56)), w / 2, cy)
    return img


def round_button(d, icon, color="blue", caption=None):
    """A round icon button of diameter d; an optional caption sits on a small plate below."""
    top, bottom, rim, stroke = BTN[color]
    H = d + (18 if caption else 0)
    img = canvas(d, H)
    full = Image.new("L", (d, H), 0)
    full.paste(ellipse_mask(d - 4, d - 4), (2, 2))
    img.alpha_composite(shadow_of(full, blur=3, offset=(0, 3), alpha=100))
    fill_mask(img, full, rim)
    face = Image.new("L", (d, H), 0)
    face.paste(ellipse_mask(d - 12, d - 14), (6, 5))
    grad = canvas(d, H)
    grad.paste(vgradient(d - 12, d - 14, top, bottom), (6, 5))
    fill_mask(img, face, grad)
    gl = Image.new("L", (d, H), 0)
    gl.paste(ellipse_mask(int(d * 0.56), int(d * 0.26)), (int(d * 0.22), int(d * 0.1)))
    fill_mask(img, gl, (255, 255, 255, 80))
    paste_center(img, emoji(icon, int(d * 0.5)), d / 2, d / 2 - 2)
    if caption:
        cs = fit_text_size(caption, d - 20, 17, 0, 11)
        pw = text_size(caption, cs, 0)[0] + 18
        plate = Image.new("L", (d, H), 0)
        plate.paste(rrect_mask(pw, 24, 12), (int((d - pw) / 2), H - 25))
        fill_mask(img, plate, (86, 46, 140, 235))
        draw_text(img, (d / 2, H - 13), caption, cs, WHITE, 0)
    return img


def disc_mask_image(d):
    """A stencil picture: an opaque white disc on transparent ground."""
    img = canvas(d, d)
    fill_mask(img, ellipse_mask(d, d, 0.5), WHITE)
    return img


def ring_frame(d, inner_d, c1=(255, 232, 130), c2=(236, 150, 30), edge=(160, 86, 12)):
    """A golden ring frame: outer diameter d, transparent hole of diameter inner_d."""
    img = canvas(d, d)
    hole = Image.new("L", (d, d), 0)
    off = (d - inner_d) // 2
    hole.paste(ellipse_mask(inner_d, inner_d), (off, off))
    img.alpha_composite(shadow_of(ellipse_mask(d, d, 2), blur=2, offset=(0, 2), alpha=80))
    fill_mask(img, ImageChops.subtract(ellipse_mask(d, d, 1), hole), edge)
    band = ImageChops.subtract(ellipse_mask(d, d, 3.5), grow(hole, 2))
    fill_mask(img, band, vgradient(d, d, c1, c2))
    hl = ImageChops.subtract(ellipse_mask(d, d, 5), grow(hole, 4))
    top_half = vgradient(d, d, (255, 255, 255), (0, 0, 0)).convert("L").point(
        lambda v: max(0, v - 140) * 2)
    fill_mask(img, ImageChops.multiply(hl, top_half), (255, 255, 245, 170))
    # clear the hole (the shadow must not darken the head)
    a = ImageChops.subtract(img.getchannel("A"), hole)
    img.putalpha(a)
    return img


def default_head(d, bg_top=(170, 220, 255), bg_bottom=(96, 160, 240), ch="🙂"):
    """A default head picture: a soft gradient square with a cute face (the mask makes it round)."""
    img = vgradient(d, d, bg_top, bg_bottom)
    paste_center(img, emoji(ch, int(d * 0.72)), d / 2, d / 2 + d * 0.04)
    return img


def save(img, rel, quantize=False, colors=256):
    path = os.path.join(RES, rel) if LANG == "zh" else os.path.join(RES, LANG, rel)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    out = img
    if quantize:
        out = img.quantize(colors=colors, method=Image.Quantize.FASTOCTREE, dither=Image.Dither.NONE)
    out.save(path, optimize=True)
    return path
