"""The desktop icon: two linked panda tiles on the screens' sky-to-violet gradient.

Drawn once at 1024 px from the committed tile picture (so it needs no emoji font) and scaled down
into the hicolor sizes desktop menus look for: dist/linux/icons/hicolor/NxN/apps/mivogame.png.
"""

import os

from PIL import Image, ImageDraw

import common as c

SIZES = (16, 24, 32, 48, 64, 128, 256, 512)
OUT = os.path.join(c.ROOT, "dist", "linux", "icons", "hicolor")
BIG = 1024


def master():
    rim = c.rrect_mask(BIG, BIG, BIG * 0.22, BIG * 0.03)
    img = c.canvas(BIG, BIG)
    c.paste_mask(img, c.shadow_of(rim, blur=18, offset=(0, 10), alpha=110), (40, 20, 60), (0, 0))
    body = c.vgradient(BIG, BIG, c.BG_TOP, c.BG_BOTTOM)
    img.paste(body, (0, 0), rim)
    tile = Image.open(os.path.join(c.RES, "images", "icon_normal_1.png")).convert("RGBA")
    side = int(BIG * 0.40)
    tile = tile.resize((side, side), Image.LANCZOS)
    # The link: a path with two turns joining the two equal tiles, as on the board.
    a = (int(BIG * 0.30), int(BIG * 0.34))
    b = (int(BIG * 0.70), int(BIG * 0.66))
    path = [a, (a[0], int(BIG * 0.5)), (b[0], int(BIG * 0.5)), b]
    draw = ImageDraw.Draw(img)
    draw.line(path, fill=(255, 236, 120, 255), width=int(BIG * 0.05), joint="curve")
    img.alpha_composite(tile, (a[0] - side // 2, a[1] - side // 2))
    img.alpha_composite(tile, (b[0] - side // 2, b[1] - side // 2))
    return img


def generate():
    big = master()
    files = []
    for size in SIZES:
        path = os.path.join(OUT, f"{size}x{size}", "apps", "mivogame.png")
        os.makedirs(os.path.dirname(path), exist_ok=True)
        big.resize((size, size), Image.LANCZOS).save(path, optimize=True)
        files.append(path)
    return files


if __name__ == "__main__":
    for f in generate():
        print(f)
