#!/usr/bin/env python3
"""Asset check: the files and layout nodes the game uses exist, with the kinds it expects.

Standard library only. Checks, against tools/assetgen/manifest.json and resources/:
  1. every listed picture, %d family member, sound, shader and font exists (and PNGs are PNGs);
  2. every csbFile/*.csb parses under the rules of docs/layout-format.md, and every picture it
     names exists;
  3. every node path the code looks up exists with the expected kind, and every animation the code
     plays is defined;
  4. every string literal in Classes/ that names an asset ("images/...", "csbFile/...", "sound/...",
     "file/...", "fonts/...") exists; a literal with %d must be a family of the manifest.
  5. every picture of a language's folder (resources/en/) stands in for a picture that exists;
  6. every player-facing text has its English: each Chinese text the picture scripts draw
     (tools/assetgen gen_ui.py, gen_cards.py) is a key of english.py, once; each Chinese text of a
     layout's Text node sits on a node the code looks up (and so can write in the player's
     language); each Chinese literal in the code of Classes/ and app/ is in the Chinese catalogue
     (Classes/data/GameTextZh.cpp) or a log line.

    check_assets.py [--root /work/main]
Exit status 0 when everything holds; otherwise every problem is printed, one per line.
"""

import argparse
import ast
import importlib.util
import json
import os
import re
import sys

KINDS = {"Node", "Layer", "Sprite", "ImageView", "Button", "Text", "ListView", "ScrollView"}
CONTAINERS = {"Node", "Layer", "ListView", "ScrollView"}
TRACK_PROPERTIES = {"position": "vec2", "scale": "vec2", "rotation": "number",
                    "opacity": "number", "visible": "bool"}
PNG_MAGIC = b"\x89PNG\r\n\x1a\n"
ASSET_PREFIXES = ("images/", "csbFile/", "sound/", "file/", "fonts/")


class Problems:
    def __init__(self):
        self.items = []

    def add(self, where, what):
        self.items.append(f"{where}: {what}")


# ---------------------------------------------------------------- value checks
def is_num(v):
    return isinstance(v, (int, float)) and not isinstance(v, bool)


def is_vec(v, n=2):
    return isinstance(v, list) and len(v) == n and all(is_num(x) for x in v)


def is_color(v, n):
    return isinstance(v, list) and len(v) == n and all(
        isinstance(x, int) and not isinstance(x, bool) and 0 <= x <= 255 for x in v)


COMMON_FIELDS = {
    "kind": lambda v: isinstance(v, str),
    "name": lambda v: isinstance(v, str),
    "position": is_vec,
    "anchor": is_vec,
    "size": is_vec,
    "scale": lambda v: is_num(v) or is_vec(v),
    "rotation": is_num,
    "opacity": lambda v: is_num(v) and 0 <= v <= 255,
    "cascadeOpacity": lambda v: isinstance(v, bool),
    "color": lambda v: is_color(v, 3),
    "visible": lambda v: isinstance(v, bool),
    "zOrder": lambda v: isinstance(v, int) and not isinstance(v, bool),
    "tag": lambda v: isinstance(v, int) and not isinstance(v, bool),
    "touchEnabled": lambda v: isinstance(v, bool),
    "swallowTouches": lambda v: isinstance(v, bool),
    "children": lambda v: isinstance(v, list),
}
KIND_FIELDS = {
    "Sprite": {"image": lambda v: isinstance(v, str)},
    "ImageView": {"image": lambda v: isinstance(v, str),
                  "ignoreContentAdaptWithSize": lambda v: isinstance(v, bool)},
    "Button": {"normal": lambda v: isinstance(v, str), "pressed": lambda v: isinstance(v, str),
               "disabled": lambda v: isinstance(v, str), "enabled": lambda v: isinstance(v, bool)},
    "Text": {"text": lambda v: isinstance(v, str), "font": lambda v: isinstance(v, str),
             "fallbackFont": lambda v: isinstance(v, str),
             "fontSize": lambda v: is_num(v) and v > 0,
             "textColor": lambda v: is_color(v, 4),
             "shadow": lambda v: isinstance(v, dict) and is_color(v.get("color"), 4)
             and is_vec(v.get("offset")) and is_num(v.get("blur", 0)),
             "hAlign": lambda v: v in ("left", "center", "right")},
    "ListView": {"itemSpacing": is_num, "scrollBarOpacity": lambda v: is_num(v) and 0 <= v <= 255,
                 "clipping": lambda v: isinstance(v, bool)},
    "ScrollView": {"innerSize": is_vec,
                   "direction": lambda v: v in ("horizontal", "vertical", "both"),
                   "scrollBarOpacity": lambda v: is_num(v) and 0 <= v <= 255,
                   "bounce": lambda v: isinstance(v, bool)},
}
PICTURE_FIELDS = ("image", "normal", "pressed", "disabled", "font", "fallbackFont")


# ---------------------------------------------------------------- layouts
def check_node(nd, where, res, probs, names):
    if not isinstance(nd, dict):
        probs.add(where, "node is not an object")
        return
    kind = nd.get("kind")
    if kind not in KINDS:
        probs.add(where, f"unknown kind {kind!r}")
        return
    here = f"{where}/{nd.get('name', '?')}"
    allowed = dict(COMMON_FIELDS)
    allowed.update(KIND_FIELDS.get(kind, {}))
    for key, val in nd.items():
        if key.startswith("_"):
            continue  # designer notes
        check = allowed.get(key)
        if check is None:
            continue  # unknown fields are ignored by the loader
        if not check(val):
            probs.add(here, f"field {key!r} has a value of the wrong type: {val!r}")
    if kind == "Sprite" and "image" not in nd:
        probs.add(here, "Sprite without image")
    if kind == "Button" and "normal" not in nd:
        probs.add(here, "Button without normal picture")
    for key in PICTURE_FIELDS:
        if isinstance(nd.get(key), str) and not os.path.isfile(os.path.join(res, nd[key])):
            probs.add(here, f"{key} {nd[key]!r} does not exist")
    if nd.get("name"):
        names[nd["name"]] = names.get(nd["name"], 0) + 1
    for ch in nd.get("children", []) if isinstance(nd.get("children"), list) else []:
        check_node(ch, here, res, probs, names)


def check_timeline(doc, where, names, probs):
    anims = doc.get("animations", {})
    if not isinstance(anims, dict):
        probs.add(where, "animations is not an object")
        anims = {}
    for name, a in anims.items():
        if not (isinstance(a, dict) and isinstance(a.get("start"), int)
                and isinstance(a.get("end"), int) and 0 <= a["start"] <= a["end"]):
            probs.add(where, f"animation {name!r} needs integer start <= end")
    tracks = doc.get("timeline", [])
    if not isinstance(tracks, list):
        probs.add(where, "timeline is not a list")
        return
    for i, tr in enumerate(tracks):
        tw = f"{where} timeline[{i}]"
        if not isinstance(tr, dict):
            probs.add(tw, "track is not an object")
            continue
        node, prop, keys = tr.get("node"), tr.get("property"), tr.get("keys")
        if names.get(node, 0) != 1:
            probs.add(tw, f"node {node!r} must name exactly one node (found {names.get(node, 0)})")
        if prop not in TRACK_PROPERTIES:
            probs.add(tw, f"unknown property {prop!r}")
            continue
        if not isinstance(keys, list) or not keys:
            probs.add(tw, "keys must be a non-empty list")
            continue
        last = -1
        for k in keys:
            if not (isinstance(k, list) and len(k) == 2 and isinstance(k[0], int)):
                probs.add(tw, f"key {k!r} is not [frame, value]")
                continue
            if k[0] < last:
                probs.add(tw, f"key frames not rising at frame {k[0]}")
            last = k[0]
            typ = TRACK_PROPERTIES[prop]
            ok = {"vec2": is_vec(k[1]), "number": is_num(k[1]),
                  "bool": isinstance(k[1], bool)}[typ]
            if not ok:
                probs.add(tw, f"value {k[1]!r} is not a {typ} for {prop}")


def load_layout(path, res, probs):
    where = os.path.relpath(path, res)
    try:
        with open(path, encoding="utf-8") as f:
            doc = json.load(f)
    except (OSError, ValueError) as e:
        probs.add(where, f"does not parse: {e}")
        return None
    if doc.get("format") != "mivo-layout" or doc.get("version") != 1:
        probs.add(where, "format must be 'mivo-layout' version 1")
    fr = doc.get("frameRate", 60)
    if not (is_num(fr) and fr > 0):
        probs.add(where, "frameRate must be a positive number")
    names = {}
    if "root" not in doc:
        probs.add(where, "no root node")
        return doc
    check_node(doc["root"], where, res, probs, names)
    check_timeline(doc, where, names, probs)
    return doc


def find_path(root, path):
    cur = root
    for part in path.split("/"):
        nxt = [c for c in cur.get("children", []) if c.get("name") == part]
        if not nxt:
            return None
        cur = nxt[0]
    return cur


# ---------------------------------------------------------------- code scan
LITERAL = re.compile(r'"((?:images|csbFile|sound|file|fonts)/(?:[^"\\\n]|\\.)*)"')


def scan_code(classes_dir):
    found = {}
    if not os.path.isdir(classes_dir):
        return found
    for base, _, files in os.walk(classes_dir):
        for fn in files:
            if not fn.endswith((".cpp", ".h", ".hpp", ".cc")):
                continue
            path = os.path.join(base, fn)
            with open(path, encoding="utf-8", errors="replace") as f:
                for ln, line in enumerate(f, 1):
                    for m in LITERAL.finditer(line):
                        found.setdefault(m.group(1), f"{path}:{ln}")
    return found


def expand(family, rng):
    lo, hi = rng
    return [family.replace("%d", str(i)) for i in range(lo, hi + 1)]


def is_png(path):
    with open(path, "rb") as f:
        return f.read(8) == PNG_MAGIC


# ---------------------------------------------------------------- texts in two languages
def has_chinese(text):
    return any("\u4e00" <= ch <= "\u9fff" or "\u3400" <= ch <= "\u4dbf" for ch in text)


def drawn_chinese(source):
    """(line, text) of each Chinese string constant of a picture script (the texts it draws go
    through common.tr); the pieces of f-strings are formats, not texts."""
    tree = ast.parse(source)
    pieces = set()
    for nd in ast.walk(tree):
        if isinstance(nd, ast.JoinedStr):
            pieces.update(id(v) for v in nd.values)
    return sorted((nd.lineno, nd.value) for nd in ast.walk(tree)
                  if isinstance(nd, ast.Constant) and isinstance(nd.value, str)
                  and id(nd) not in pieces and has_chinese(nd.value))


def doubled_keys(source):
    """The keys a dict display of `source` holds more than once (the last one silently wins)."""
    doubled = []
    for nd in ast.walk(ast.parse(source)):
        if isinstance(nd, ast.Dict):
            seen = set()
            for key in nd.keys:
                if isinstance(key, ast.Constant):
                    if key.value in seen:
                        doubled.append((key.lineno, key.value))
                    seen.add(key.value)
    return doubled


def load_english(path):
    spec = importlib.util.spec_from_file_location("english", path)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module.EN


def layout_texts(nd, prefix=""):
    """(path, text) of every Text node under nd, paths as the code looks them up (from the
    root's children, names joined by '/')."""
    for ch in nd.get("children", []) if isinstance(nd.get("children"), list) else []:
        if not isinstance(ch, dict):
            continue
        path = f"{prefix}{ch.get('name', '?')}"
        if ch.get("kind") == "Text" and isinstance(ch.get("text"), str):
            yield path, ch["text"]
        yield from layout_texts(ch, path + "/")


# Calls whose text argument only goes to the log (net/QYMessageDispatcher.cpp hands a message's
# log line to its reader).
LOG_CALLS = {"log", "onFightBegin", "onUidOnly"}
_IDENT_TAIL = re.compile(r"[A-Za-z_][A-Za-z0-9_]*$")


def code_literals(source):
    """(line, text, callee) of every string literal of C++ source outside comments; callee is
    the function whose call's parentheses hold the literal most closely (None when the nearest
    bracket is a brace or a square one, or there is none)."""
    out = []
    stack = []  # (bracket, callee)
    i, n, line = 0, len(source), 1
    while i < n:
        ch = source[i]
        if ch == "\n":
            line += 1
            i += 1
        elif source.startswith("//", i):
            end = source.find("\n", i)
            i = n if end < 0 else end
        elif source.startswith("/*", i):
            end = source.find("*/", i + 2)
            end = n if end < 0 else end + 2
            line += source.count("\n", i, end)
            i = end
        elif ch == "R" and i + 1 < n and source[i + 1] == '"' and not _IDENT_TAIL.search(
                source[max(0, i - 1):i]):
            open_at = source.find("(", i + 2)
            delim = source[i + 2:open_at]
            close = source.find(")" + delim + '"', open_at)
            close = n if close < 0 else close
            out.append((line, source[open_at + 1:close], stack[-1][1] if stack else None))
            end = min(n, close + len(delim) + 2)
            line += source.count("\n", i, end)
            i = end
        elif ch in "\"'":
            j = i + 1
            while j < n and source[j] != ch and source[j] != "\n":
                j += 2 if source[j] == "\\" else 1
            if ch == '"':
                out.append((line, source[i + 1:j], stack[-1][1] if stack else None))
            i = j + 1
        elif ch == "(":
            m = _IDENT_TAIL.search(source[max(0, i - 80):i].rstrip())
            stack.append(("(", m.group(0) if m else None))
            i += 1
        elif ch in "{[":
            stack.append((ch, None))
            i += 1
        elif ch in ")}]":
            if stack:
                stack.pop()
            i += 1
        else:
            i += 1
    return out


def shown_chinese(source):
    """(line, text) of each Chinese literal of C++ source that is not a log line's."""
    return [(ln, text) for ln, text, callee in code_literals(source)
            if has_chinese(text) and callee not in LOG_CALLS]


# Code whose words are not the game's: the engine's demo program shows the engine's own labels.
NOT_THE_GAME = ("app/demo/",)
CATALOGUE_OF_CHINESE = "Classes/data/GameTextZh.cpp"


def check_languages(root, res, man, docs, probs):
    assetgen = os.path.join(root, "tools", "assetgen")
    english = load_english(os.path.join(assetgen, "english.py"))
    with open(os.path.join(assetgen, "english.py"), encoding="utf-8") as f:
        for ln, key in doubled_keys(f.read()):
            probs.add(f"tools/assetgen/english.py:{ln}", f"{key!r} has a second English")
    for script in ("gen_ui.py", "gen_cards.py"):
        with open(os.path.join(assetgen, script), encoding="utf-8") as f:
            for ln, text in drawn_chinese(f.read()):
                if text not in english:
                    probs.add(f"tools/assetgen/{script}:{ln}",
                              f"{text!r} has no English in tools/assetgen/english.py")
    for rel, doc in sorted(docs.items()):
        if doc is None or not isinstance(doc.get("root"), dict):
            continue
        looked_up = {nd["path"] for nd in man["layouts"].get(rel, {}).get("nodes", [])}
        for path, text in layout_texts(doc["root"]):
            if has_chinese(text) and path not in looked_up:
                probs.add(rel, f"Text {path!r} shows {text!r} in every language: the code never "
                               "looks it up to write it from the catalogue")
    for top in ("Classes", "app"):
        for base, _, files in os.walk(os.path.join(root, top)):
            for fn in sorted(files):
                path = os.path.join(base, fn)
                rel = os.path.relpath(path, root).replace(os.sep, "/")
                if (not fn.endswith((".cpp", ".h", ".hpp", ".cc", ".mm")) or rel.startswith(
                        NOT_THE_GAME) or rel == CATALOGUE_OF_CHINESE):
                    continue
                with open(path, encoding="utf-8", errors="replace") as f:
                    for ln, text in shown_chinese(f.read()):
                        probs.add(f"{rel}:{ln}", f"{text!r} is shown in Chinese in every language: "
                                  f"put it in the catalogues ({CATALOGUE_OF_CHINESE})")


def main(argv):
    ap = argparse.ArgumentParser()
    ap.add_argument("--root", default=os.path.normpath(
        os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")))
    args = ap.parse_args(argv)
    root = args.root
    res = os.path.join(root, "resources")
    with open(os.path.join(root, "tools", "assetgen", "manifest.json"), encoding="utf-8") as f:
        man = json.load(f)
    probs = Problems()

    # 1. files
    files = list(man["images"]) + man["sounds"] + man["shaders"] + man["fonts"]
    for fam, rng in man["imageFamilies"].items():
        files += expand(fam, rng)
    files += list(man["layouts"])
    for rel in files:
        p = os.path.join(res, rel)
        if not os.path.isfile(p):
            probs.add(rel, "missing")
        elif rel.endswith(".png") and not is_png(p):
            probs.add(rel, "is not a PNG file")
        elif os.path.getsize(p) == 0:
            probs.add(rel, "is empty")

    # 2. every layout in the folder parses
    docs = {}
    csb_dir = os.path.join(res, "csbFile")
    for fn in sorted(os.listdir(csb_dir)) if os.path.isdir(csb_dir) else []:
        if fn.endswith(".csb"):
            docs["csbFile/" + fn] = load_layout(os.path.join(csb_dir, fn), res, probs)

    # 3. lookups and animations
    for rel, spec in man["layouts"].items():
        doc = docs.get(rel)
        if doc is None or "root" not in doc:
            continue
        for nd in spec["nodes"]:
            hit = find_path(doc["root"], nd["path"])
            if hit is None:
                probs.add(rel, f"node {nd['path']!r} not found")
            elif hit.get("kind") != nd["kind"]:
                probs.add(rel, f"node {nd['path']!r} is a {hit.get('kind')}, "
                               f"the code expects a {nd['kind']}")
        for name in spec.get("animations", []):
            if name not in doc.get("animations", {}):
                probs.add(rel, f"animation {name!r} missing")
        for path, anchor in spec.get("anchors", {}).items():
            hit = find_path(doc["root"], path)
            if hit is not None and hit.get("anchor", [0.5, 0.5]) != anchor:
                probs.add(rel, f"node {path!r} needs anchor {anchor}")

    # 4. names used by the game code
    families = man["imageFamilies"]
    for lit, where in sorted(scan_code(os.path.join(root, "Classes")).items()):
        if lit in ("images/", "csbFile/", "sound/", "file/", "fonts/"):
            continue  # a bare folder prefix
        if "%" in lit:
            if lit not in families:
                probs.add(where, f"{lit!r} is not a picture family of the manifest")
            continue
        if not os.path.isfile(os.path.join(res, lit)):
            probs.add(where, f"{lit!r} does not exist under resources/")

    # 5. a language's pictures stand in for pictures of the same name; one without its
    #    original would never be read
    n_lang = 0
    for lang in ("en",):
        base = os.path.join(res, lang)
        for dirpath, _, names in os.walk(base):
            for fn in names:
                rel = os.path.relpath(os.path.join(dirpath, fn), base)
                n_lang += 1
                if not os.path.isfile(os.path.join(res, rel)):
                    probs.add(f"{lang}/{rel}", f"stands in for {rel!r}, which does not exist")
                elif rel.endswith(".png") and not is_png(os.path.join(dirpath, fn)):
                    probs.add(f"{lang}/{rel}", "is not a PNG file")

    # 6. every shown text in both languages
    check_languages(root, res, man, docs, probs)

    for p in probs.items:
        print(p)
    n_nodes = sum(len(s["nodes"]) for s in man["layouts"].values())
    print(f"checked {len(files)} files, {len(docs)} layouts, {n_nodes} node lookups, "
          f"{n_lang} language pictures: "
          f"{len(probs.items)} problem(s)")
    return 1 if probs.items else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
