"""Fonts the engine draws labels with, and the font licences beside what is made from them.

DroidSansFallbackFull covers Chinese but has no Latin letters or digits, so DejaVu Sans is shipped
as the fallback for the labels' Latin text ("Lv.%d", "Nubi:%d", counts). The pictures in images/
are drawn from these fonts and from Noto Color Emoji; their licences are copied next to them.
"""

import os
import shutil

import common as c

FONTS = {
    "DroidSansFallbackFull.ttf": ("/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf",
                                  "/usr/share/doc/fonts-droid-fallback/copyright", True),
    "DejaVuSans.ttf": ("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                       "/usr/share/doc/fonts-dejavu-core/copyright", False),
}
EMOJI_COPYRIGHT = "/usr/share/doc/fonts-noto-color-emoji/copyright"
APACHE = "/usr/share/common-licenses/Apache-2.0"


def licence_text(copyright_file, with_apache):
    with open(copyright_file, encoding="utf-8") as f:
        txt = f.read()
    if with_apache:
        with open(APACHE, encoding="utf-8") as f:
            txt += "\n\n---- Full text of the Apache License 2.0 ----\n\n" + f.read()
    return txt


def generate():
    out = []
    fonts_dir = os.path.join(c.RES, "fonts")
    images_dir = os.path.join(c.RES, "images")
    os.makedirs(fonts_dir, exist_ok=True)
    os.makedirs(images_dir, exist_ok=True)
    for name, (src, cp, apache) in FONTS.items():
        dst = os.path.join(fonts_dir, name)
        shutil.copyfile(src, dst)
        lic = os.path.join(fonts_dir, name.rsplit(".", 1)[0] + ".LICENSE.txt")
        with open(lic, "w", encoding="utf-8") as f:
            f.write(f"{name}: copied unchanged from Debian ({src}).\n\n")
            f.write(licence_text(cp, apache))
        out += [dst, lic]
    # the pictures are made from three fonts: keep their licences beside them
    notes = [("NotoColorEmoji", EMOJI_COPYRIGHT, True,
              "Emoji artwork in these pictures is rendered from Noto Color Emoji "
              "(Debian fonts-noto-color-emoji)."),
             ("DroidSansFallbackFull", FONTS["DroidSansFallbackFull.ttf"][1], True,
              "Chinese text in these pictures is drawn with Droid Sans Fallback "
              "(Debian fonts-droid-fallback)."),
             ("DejaVuSans", FONTS["DejaVuSans.ttf"][1], False,
              "Latin letters and digits in these pictures are drawn with DejaVu Sans Bold "
              "(Debian fonts-dejavu-core).")]
    for name, cp, apache, what in notes:
        lic = os.path.join(images_dir, f"FONT-LICENSE-{name}.txt")
        with open(lic, "w", encoding="utf-8") as f:
            f.write(what + "\n\n" + licence_text(cp, apache))
        out.append(lic)
    return out


if __name__ == "__main__":
    generate()
