"""Re-create everything under resources/ and docs/assets/ (see README.md)."""

import sys
import time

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

STEPS = [("fonts and licences", gen_fonts.generate), ("tiles", gen_tiles.generate),
         ("cards", gen_cards.generate), ("icon", gen_icon.generate), ("screen pictures", gen_ui.generate),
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
