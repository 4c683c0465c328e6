#!/usr/bin/env python3
"""Names the page's files by content: writes into the page folder the
service worker (sw.js) with every file's hash, and the page (index.html,
from its template) with the same map, so that each file is asked for as
NAME?h=HASH. The service worker keeps one cache per build, keyed by those
addresses: a second visit takes them from the cache, and a new build's page
names new addresses, which come from the network, while the new worker
replaces the old cache.

  page_files.py TEMPLATE_DIR PAGE_DIR
"""

import hashlib
import json
import os
import sys

# What the page loads, relative to its folder (the sounds and fonts the game
# fetches, the program, its data and the install's files).
PATTERNS = ("mivogame.js", "mivogame.wasm", "mivogame.data", "mivogame-en.js",
            "mivogame-en.data", "mivogame-zh.js", "mivogame-zh.data", "mivogame-rest.js", "mivogame-rest.data", "manifest.json")
FOLDERS = ("resources/fonts", "resources/sound", "icons", "vendor")
SUFFIXES = (".ttf", ".mp3", ".png", ".js")


def digest(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            h.update(block)
    return h.hexdigest()[:16]


def main():
    template_dir, page = sys.argv[1], sys.argv[2]
    names = [n for n in PATTERNS if os.path.exists(os.path.join(page, n))]
    for folder in FOLDERS:
        base = os.path.join(page, folder)
        if os.path.isdir(base):
            names += sorted(os.path.join(folder, n) for n in os.listdir(base)
                            if n.endswith(SUFFIXES))
    files = {n: digest(os.path.join(page, n)) for n in names}
    build = hashlib.sha256(json.dumps(files, sort_keys=True).encode()).hexdigest()[:16]
    files_json = json.dumps(files, sort_keys=True, separators=(",", ":"))
    for name in ("index.html", "sw.js"):
        with open(os.path.join(template_dir, name), encoding="utf-8") as f:
            text = f.read()
        text = text.replace("{/*MIVO_FILES*/}", files_json).replace("MIVO_BUILD", build)
        out = os.path.join(page, name)
        with open(out + ".part", "w", encoding="utf-8") as f:
            f.write(text)
        os.replace(out + ".part", out)


if __name__ == "__main__":
    main()
