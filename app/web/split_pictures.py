#!/usr/bin/env python3
"""Splits the page's pictures into what the lobby's first frame needs and
the rest: each name in LIST (relative to images/) goes to FIRST, with its
English copy (en/images/NAME) if there is one; every other picture to REST.

  split_pictures.py LIST SOURCE_ROOT FIRST REST

SOURCE_ROOT holds images/ and en/ (the reduced copies or the originals).
"""

import os
import shutil
import sys


def main():
    listing, source, first, rest = sys.argv[1:5]
    with open(listing, encoding="utf-8") as f:
        wanted = {line.strip() for line in f if line.strip() and not line.startswith("#")}
    for out in (first, rest):
        if os.path.isdir(out):
            shutil.rmtree(out)
    sizes = {first: 0, rest: 0}
    for top in ("images", os.path.join("en", "images")):
        base = os.path.join(source, top)
        for root, _, names in os.walk(base):
            for name in names:
                path = os.path.join(root, name)
                relative = os.path.relpath(path, base)
                out = first if relative in wanted else rest
                target = os.path.join(out, top, relative)
                os.makedirs(os.path.dirname(target), exist_ok=True)
                shutil.copy2(path, target)
                sizes[out] += os.path.getsize(path)
    for out in (first, rest):
        os.makedirs(os.path.join(out, "images"), exist_ok=True)
        os.makedirs(os.path.join(out, "en", "images"), exist_ok=True)
    print("split_pictures: lobby %d KB, rest %d KB" % (sizes[first] // 1024, sizes[rest] // 1024))


if __name__ == "__main__":
    main()
