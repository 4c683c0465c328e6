"""Re-create everything under resources/ and docs/assets/ (see README.md)."""

import filecmp
import os
import shutil
import sys
import time

import common

import contact_sheet
import gen_cards
import gen_fonts
import gen_icon
import gen_layouts
import gen_shaders
import gen_sounds
import gen_tiles
import gen_ui
import manifest
import scenes

def english_pictures():
    """The pictures with text again in English, under resources/en/. A picture that comes out as
    its Chinese one (no text in it) is not kept: the game falls back to the Chinese file."""
    en_root = os.path.join(common.RES, "en")
    shutil.rmtree(en_root, ignore_errors=True)
    common.LANG = "en"
    try:
        made = gen_cards.generate() + gen_ui.generate()
    finally:
        common.LANG = "zh"
    kept = []
    for path in made:
        rel = os.path.relpath(path, en_root)
        if filecmp.cmp(path, os.path.join(common.RES, rel), shallow=False):
            os.remove(path)
        else:
            kept.append(path)
    return kept


STEPS = [("fonts and licences", gen_fonts.generate), ("tiles", gen_tiles.generate),
         ("cards", gen_cards.generate), ("icon", gen_icon.generate), ("screen pictures", gen_ui.generate),
         ("english pictures", english_pictures),
         ("layouts", gen_layouts.generate), ("shaders", gen_shaders.generate),
         ("manifest", manifest.generate), ("sounds", gen_sounds.generate),
         ("contact sheet", lambda: [contact_sheet.main()]), ("layout previews", scenes.main)]


def main(argv):
    skip = {a[len("--skip-"):] for a in argv if a.startswith("--skip-")}
    for name, fn in STEPS:
        if name.split()[0] in skip:
            print(f"-- {name}: skipped")
            continue
        t = time.time()
        files = fn() or []
        print(f"-- {name}: {len(files)} files in {time.time() - t:.1f} s")


if __name__ == "__main__":
    main(sys.argv[1:])
