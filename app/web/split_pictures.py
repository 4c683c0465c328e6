#!/usr/bin/env python3
"""Splits the page's pictures into what the lobby's first frame needs and
the rest. Each name in LIST (relative to images/) that has an English copy
(en/images/NAME) goes to FIRST_ZH and its copy to FIRST_EN, one of which a
page loads before its lobby (the other after); the lobby's other pictures go
to FIRST; every other picture to REST.

  split_pictures.py LIST SOURCE_ROOT FIRST FIRST_ZH FIRST_EN REST

SOURCE_ROOT holds images/ and en/ (the reduced copies or the originals).
"""

import os
import shutil
import sys


def main():
    listing, source, first, first_zh, first_en, rest = sys.argv[1:7]
    with open(listing, encoding="utf-8") as f:
        wanted = {line.strip() for line in f if line.strip() and not line.startswith("#")}
    english = set()
    for root, _, names in os.walk(os.path.join(source, "en", "images")):
        english.update(os.path.relpath(os.path.join(root, n), os.path.join(source, "en", "images"))
                       for n in names)
    for out in (first, first_zh, first_en, rest):
        if os.path.isdir(out):
            shutil.rmtree(out)
    sizes = {first: 0, first_zh: 0, first_en: 0, rest: 0}
    for top in ("images", os.path.join("en", "images")):
        base = os.path.join(source, top)
        for root, _, names in os.walk(base):
            for name in names:
                path = os.path.join(root, name)
                relative = os.path.relpath(path, base)
                if relative not in wanted:
                    out = rest
                elif top != "images":
                    out = first_en
                else:
                    out = first_zh if relative in english else first
                target = os.path.join(out, top, relative)
                os.makedirs(os.path.dirname(target), exist_ok=True)
                shutil.copy2(path, target)
                sizes[out] += os.path.getsize(path)
    for out in (first, first_zh, first_en, rest):
        os.makedirs(os.path.join(out, "images"), exist_ok=True)
        os.makedirs(os.path.join(out, "en", "images"), exist_ok=True)
    print("split_pictures: lobby %d KB, its Chinese %d KB, its English %d KB, rest %d KB"
          % (sizes[first] // 1024, sizes[first_zh] // 1024, sizes[first_en] // 1024,
             sizes[rest] // 1024))


if __name__ == "__main__":
    main()
