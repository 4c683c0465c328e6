#!/usr/bin/env python3
"""Writes the page's copies of the game's pictures: each PNG reduced to a
palette of at most 256 colours with pngquant where that keeps it close to
the original (pngquant's own quality floor), else copied unchanged. The page
downloads every picture before its first frame, so their size is most of
its first load; the desktop keeps the full pictures.

  shrink_pictures.py PNGQUANT SOURCE_DIR OUT_DIR
"""

import os
import shutil
import subprocess
import sys

QUALITY = "80-100"


def main():
    pngquant, source, out = sys.argv[1:4]
    if os.path.isdir(out):
        shutil.rmtree(out)
    shutil.copytree(source, out)
    pictures = sorted(os.path.join(root, name) for root, _, names in os.walk(out)
                      for name in names if name.endswith(".png"))
    # Exit 98/99: the reduced copy would be larger or below the floor; the
    # picture then stays as it is. pngquant goes on with the other files.
    result = subprocess.run([pngquant, "--quality", QUALITY, "--speed", "3", "--strip",
                             "--skip-if-larger", "--force", "--ext", ".png"] + pictures)
    if result.returncode not in (0, 98, 99):
        sys.exit("shrink_pictures: pngquant failed (%d)" % result.returncode)
    before = sum(os.path.getsize(os.path.join(source, os.path.relpath(p, out))) for p in pictures)
    after = sum(os.path.getsize(p) for p in pictures)
    print("shrink_pictures: %d pictures, %d KB -> %d KB" % (len(pictures), before // 1024,
                                                            after // 1024))


if __name__ == "__main__":
    main()
