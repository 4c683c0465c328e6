#!/usr/bin/env python3
"""Writes the page's copy of the Chinese font, cut to the characters the game
can show: every non-ASCII character in the game's sources and resources,
with CJK punctuation and full-width forms. Text outside that set (none the
game writes) falls back to the next font of the label's list.

  subset_font.py FONT OUT SOURCE_DIR...
"""

import os
import sys

from fontTools import subset

TEXT_SUFFIXES = (".cpp", ".h", ".json", ".csd", ".txt", ".md", ".fsh", ".vsh", ".plist", ".xml")
ALWAYS = [range(0x20, 0x7F), range(0xA0, 0x100), range(0x2000, 0x2070), range(0x3000, 0x3040),
          range(0xFF00, 0xFFF0)]


def characters(folders):
    found = set()
    for folder in folders:
        for root, _, files in os.walk(folder):
            for name in files:
                if not name.endswith(TEXT_SUFFIXES):
                    continue
                with open(os.path.join(root, name), encoding="utf-8", errors="ignore") as f:
                    found.update(c for c in f.read() if ord(c) > 0x7F)
    for block in ALWAYS:
        found.update(chr(c) for c in block)
    return found


def main():
    font, out, folders = sys.argv[1], sys.argv[2], sys.argv[3:]
    options = subset.Options()
    options.layout_features = ["*"]
    options.name_IDs = ["*"]
    options.notdef_outline = True
    loaded = subset.load_font(font, options)
    cutter = subset.Subsetter(options)
    cutter.populate(unicodes=[ord(c) for c in characters(folders)])
    cutter.subset(loaded)
    partial = out + ".part"
    subset.save_font(loaded, partial, options)
    os.replace(partial, out)


if __name__ == "__main__":
    main()
