"""Contact sheet: every picture under resources/images/ with its name, on one PNG in docs/assets/."""

import os
import sys

from PIL import Image, ImageDraw

import common as c

CELL_W, CELL_H, THUMB = 180, 200, 160


def checker(w, h, s=10):
    img = Image.new("RGBA", (w, h), (236, 236, 244, 255))
    d = ImageDraw.Draw(img)
    for y in range(0, h, s):
        for x in range((y // s % 2) * s, w, 2 * s):
            d.rectangle([x, y, x + s - 1, y + s - 1], fill=(218, 218, 230, 255))
    return img


def main(out=None):
    folder = os.path.join(c.RES, "images")
    names = sorted(f for f in os.listdir(folder) if f.endswith(".png"))
    cols = 10
    rows = (len(names) + cols - 1) // cols
    sheet = Image.new("RGBA", (cols * CELL_W, rows * CELL_H + 60), (250, 250, 252, 255))
    c.draw_text(sheet, (16, 16), f"MivoGame pictures — {len(names)} files in resources/images/ "
                "(size in pixels under each name)", 24, (40, 40, 60), 0, anchor="la")
    for i, n in enumerate(names):
        im = Image.open(os.path.join(folder, n)).convert("RGBA")
        x0, y0 = (i % cols) * CELL_W, 60 + (i // cols) * CELL_H
        bg = checker(THUMB, THUMB)
        t = im.copy()
        t.thumbnail((THUMB, THUMB), Image.LANCZOS)
        bg.alpha_composite(t, ((THUMB - t.width) // 2, (THUMB - t.height) // 2))
        sheet.alpha_composite(bg, (x0 + 10, y0))
        label = n[:-4]
        size = c.fit_text_size(label, CELL_W - 8, 14, 0, 9)
        c.draw_text(sheet, (x0 + CELL_W / 2, y0 + THUMB + 12), label, size, (30, 30, 50), 0)
        c.draw_text(sheet, (x0 + CELL_W / 2, y0 + THUMB + 28), f"{im.width}×{im.height}", 12,
                    (110, 110, 130), 0)
    out = out or os.path.join(c.DOCS, "contact_sheet.png")
    os.makedirs(os.path.dirname(out), exist_ok=True)
    sheet.convert("RGB").save(out, optimize=True)
    return out


if __name__ == "__main__":
    print(main(sys.argv[1] if len(sys.argv) > 1 else None))
