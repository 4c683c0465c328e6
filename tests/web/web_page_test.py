#!/usr/bin/env python3
"""The game in headless Chromium against a real mivo-server.

  web_page_test.py --page DIR --server BIN [--game BIN] [--keep DIR]

DIR is the web build's page folder (build/web/app/web), served by the
server with --web-root. Each test starts its own server on free loopback
ports with a throw-away database and its own browser, and ends both, also
when it fails. The page is opened as http://mivo.test:PORT/ and
https://mivo.test:PORT/ (the browser maps the name to 127.0.0.1 and trusts
the server's generated certificate, which names it), never as localhost,
so it runs as on any other machine: no secure-context exception for
localhost, and no cross-origin isolation. With --game (the desktop mivogame), the lobby's first frame
in the page is compared with the desktop's screenshot of the same lobby.
"""

import argparse
import base64
import hashlib
import json
import os
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from chromium_page import ChromiumPage  # noqa: E402

ARGS = None
WIDTH, HEIGHT = 720, 1280
HOST = "mivo.test"
PHONE = {"width": 390, "height": 844, "deviceScaleFactor": 3, "mobile": True,
         "screenOrientation": {"type": "portraitPrimary", "angle": 0}}
LANDSCAPE = {"width": 844, "height": 390, "deviceScaleFactor": 3, "mobile": True,
             "screenOrientation": {"type": "landscapePrimary", "angle": 90}}
# The DevTools throttling of the first-load figures: 10 Mbit/s down, 40 ms
# round trip.
SLOW_NETWORK = {"offline": False, "latency": 40, "downloadThroughput": 10e6 / 8,
                "uploadThroughput": 5e6 / 8}


def png_rgba(data):
    """RGBA rows of an 8-bit RGB/RGBA PNG (what Chromium and the game write)."""
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    at, idat, width, height, kind = 8, b"", 0, 0, 0
    while at < len(data):
        length, tag = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if tag == b"IHDR":
            width, height, depth, kind = struct.unpack(">IIBB", body[:10])
            assert depth == 8 and kind in (2, 6), "unsupported PNG"
        elif tag == b"IDAT":
            idat += body
        at += 12 + length
    channels = 4 if kind == 6 else 3
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, prev, pos = [], bytearray(stride), 0
    for _ in range(height):
        kind_byte, line = raw[pos], bytearray(raw[pos + 1:pos + 1 + stride])
        pos += 1 + stride
        for i in range(stride):
            a = line[i - channels] if i >= channels else 0
            b = prev[i]
            c = prev[i - channels] if i >= channels else 0
            if kind_byte == 1:
                line[i] = (line[i] + a) & 255
            elif kind_byte == 2:
                line[i] = (line[i] + b) & 255
            elif kind_byte == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind_byte == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                pred = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
                line[i] = (line[i] + pred) & 255
        rows.append(bytes(line) if channels == 4 else
                    b"".join(bytes(line[i:i + 3]) + b"\xff" for i in range(0, stride, 3)))
        prev = line
    return width, height, b"".join(rows)


def compare(a, b):
    """(share of pixels off by more than 24 in a channel, mean difference):
    the reference pictures' measure (at most 0.5 % and 2.0)."""
    wa, ha, pa = a
    wb, hb, pb = b
    assert (wa, ha) == (wb, hb), "sizes differ: %dx%d and %dx%d" % (wa, ha, wb, hb)
    bad, total = 0, 0
    for i in range(0, len(pa), 4):
        worst = 0
        for c in range(3):  # both frames are opaque
            d = abs(pa[i + c] - pb[i + c])
            total += d
            worst = max(worst, d)
        bad += worst > 24
    pixels = len(pa) // 4
    return bad / pixels, total / (pixels * 3)


def keep(data, name):
    if ARGS.keep:
        os.makedirs(ARGS.keep, exist_ok=True)
        with open(os.path.join(ARGS.keep, name), "wb") as f:
            f.write(data)


# The board's geometry in design points (y up, 720 x 1280): BoardModel's
# cell pitch, first column and row 0 for the game's design type.
BOARD_COLUMNS, BOARD_ROWS = 7, 10
BOARD_PITCH, BOARD_LEFT, BOARD_TOP = 95, 75, 970


def board_cell(x, y):
    return BOARD_LEFT + BOARD_PITCH * x, BOARD_TOP - BOARD_PITCH * y


def phone_point(x, y):
    """A design point (y up) on the emulated phone's portrait screen, in CSS
    pixels: the design's width fills the screen, centred in height."""
    scale = PHONE["width"] / float(WIDTH)
    top = (PHONE["height"] - HEIGHT * scale) / 2
    return x * scale, top + (HEIGHT - y) * scale


def certificate_spki(path):
    """The base64 SHA-256 of a certificate's public key, as Chromium's
    --ignore-certificate-errors-spki-list takes it."""
    key = subprocess.run(["openssl", "x509", "-in", path, "-noout", "-pubkey"],
                         check=True, capture_output=True).stdout
    der = subprocess.run(["openssl", "pkey", "-pubin", "-outform", "der"], input=key,
                         check=True, capture_output=True).stdout
    return base64.b64encode(hashlib.sha256(der).digest()).decode()


class Server:
    def __init__(self, work, extra=()):
        self.log_path = os.path.join(work, "server.log")
        self._log = open(self.log_path, "wb")
        self.process = subprocess.Popen(
            [ARGS.server, "--port", "0", "--http-port", "0", "--https-port", "0",
             "--data-dir", work, "--db", ":memory:", "--web-root", ARGS.page,
             "--min-match-seconds", "0", "--min-clear-ms", "0", "--login", "open",
             "--public-host", HOST] + list(extra),
            stdout=subprocess.PIPE, stderr=self._log)
        line = self.process.stdout.readline().decode()
        if not line.startswith("listening "):
            self.stop()
            raise RuntimeError("mivo-server did not start: " + self.log())
        ports = dict(part.split("=") for part in line.split()[1:])
        self.game, self.http = int(ports["game"]), int(ports["http"])
        self.https = int(ports["https"])
        self.spki = certificate_spki(os.path.join(work, "server-cert.pem"))

    def url(self, query, scheme="http"):
        port = self.https if scheme == "https" else self.http
        return "%s://%s:%d/?%s" % (scheme, HOST, port, query)

    def browser_flags(self):
        """The name mapped to loopback, the server's certificate trusted."""
        return ["--host-resolver-rules=MAP %s 127.0.0.1" % HOST,
                "--ignore-certificate-errors-spki-list=" + self.spki]

    def log(self):
        with open(self.log_path, errors="replace") as f:
            return f.read()

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self._log.close()
        self.process.stdout.close()


class WebPageTest(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="mivo-web-test-")
        self.server = Server(self.work)
        self.page = self.browser()

    def browser(self, **options):
        return ChromiumPage(binary=ARGS.chromium, width=options.pop("width", WIDTH),
                            height=options.pop("height", HEIGHT),
                            flags=self.server.browser_flags(), **options)

    def tearDown(self):
        failed = any(e for _, e in (self._outcome.result.errors + self._outcome.result.failures)
                     if _ is self) if hasattr(self._outcome, "result") else False
        try:
            self.page.close()
        finally:
            self.server.stop()
            if failed or ARGS.keep:
                sys.stderr.write("--- page console ---\n%s\n--- server log ---\n%s\n" % (
                    "\n".join(self.page.console[-80:]), self.server.log()[-4000:]))
            shutil.rmtree(self.work, ignore_errors=True)

    def url(self, query, scheme="http"):
        return self.server.url(query, scheme)

    def test_the_lobby_renders_like_the_desktops(self):
        start = time.monotonic()
        # Both in Chinese: the page would follow the browser's language.
        self.page.open(self.url("uid=3&language=zh&log=1"))
        line = self.page.wait_console(lambda l: l.startswith("web: first lobby frame"), 30)
        self.assertIsNotNone(line, "the lobby never showed")
        sys.stderr.write("%s (test clock: %.2f s)\n" % (line, time.monotonic() - start))
        # The lobby has its data (name and online count) once this arrives.
        self.assertIsNotNone(self.page.wait_console(lambda l: l.startswith("在线人数获取完毕"), 20))
        self.assertIn("logged in as uid 3", self.server.log())
        self.page.pump(1.5)
        # The tab's title names the player once the server sent the profile.
        self.assertRegex(self.page.evaluate("document.title"), r"^MivoGame — .+ \(uid 3\)$")
        # The lobby's music was fetched, decoded by the browser and plays.
        sound = self.page.evaluate(
            "(function(a) { return a && {state: a.ctx.state, music: !!a.music,"
            " buffers: Object.keys(a.buffers), failed: Object.keys(a.failed)}; })"
            "(Module.mivoAudio)")
        self.assertIsNotNone(sound, "no Web Audio")
        self.assertEqual(sound["state"], "running")
        self.assertTrue(sound["music"], sound)
        self.assertTrue(any(b.endswith(".mp3") for b in sound["buffers"]), sound)
        self.assertEqual(sound["failed"], [])
        web_png = self.page.canvas_png()
        keep(web_png, "web-lobby.png")
        web = png_rgba(web_png)
        self.assertEqual(web[:2], (WIDTH, HEIGHT))
        if not ARGS.game:
            return
        shots = os.path.join(self.work, "shots")
        proc = subprocess.Popen(
            [ARGS.game, "--headless", "--server", "127.0.0.1:%d" % self.server.game,
             "--uid", "3", "--language", "zh", "--resources", ARGS.resources,
             "--screenshot-dir", shots],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            deadline = time.monotonic() + 20
            lobby = None
            while time.monotonic() < deadline and lobby is None:
                time.sleep(0.2)
                for name in sorted(os.listdir(shots)) if os.path.isdir(shots) else []:
                    if "StartGame" in name and name.endswith(".png"):
                        lobby = os.path.join(shots, name)
            self.assertIsNotNone(lobby, "the desktop never saved its lobby")
            time.sleep(0.3)
        finally:
            proc.send_signal(signal.SIGTERM)
            try:
                proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()
        with open(lobby, "rb") as f:
            reference = f.read()
        keep(reference, "desktop-lobby.png")
        bad, mean = compare(web, png_rgba(reference))
        sys.stderr.write("lobby, page against desktop: %.3f %% of pixels differ, mean %.2f\n"
                         % (bad * 100, mean))
        self.assertLessEqual(bad, 0.005)
        self.assertLessEqual(mean, 2.0)

    def test_an_autoplayed_random_match_plays_to_its_result_on_each_scheme(self):
        for uid, scheme in ((4, "http"), (5, "https")):
            with self.subTest(scheme=scheme):
                page = self.page if scheme == "http" else self.browser()
                try:
                    page.open(self.url("uid=%d&autoplay=1&matches=1&time-scale=5" % uid, scheme))
                    ends = ("result ", "exception", "mivogame: ")
                    line = page.wait_console(lambda l: l.startswith(ends), 150)
                    self.assertIsNotNone(line, "no result within the time")
                    self.assertTrue(line.startswith("result "), line)
                    lines = page.console
                    self.assertIn("lobby", lines)
                    self.assertTrue(any(l.startswith("matched ") for l in lines))
                    self.assertTrue(any(l.startswith("cleared ") for l in lines))
                    self.assertIn("logged in as uid %d" % uid, self.server.log())
                    self.assertIn("(WebSocket)", self.server.log())
                    # Every head picture came whole from the page's own origin
                    # (an HTTPS page blocks the HTTP port's address).
                    heads = [url for url, _, response in page.bytes_received()[1].values()
                             if "/head/" in url]
                    self.assertTrue(heads, "no head picture was fetched")
                    self.assertTrue(all(u.startswith("%s://%s:" % (scheme, HOST)) for u in heads),
                                    heads)
                    keep(page.canvas_png(), "web-result-%s.png" % scheme)
                finally:
                    if page is not self.page:
                        page.close()

    def test_the_settings_live_in_the_pages_local_storage(self):
        self.page.open(self.url("uid=3&log=1"))
        def lobby(line):
            return line.startswith("web: first lobby frame")

        self.assertIsNotNone(self.page.wait_console(lobby, 30))
        self.page.pump(1.0)
        # The lobby's sound switch (top right) saves the setting.
        for kind in ("mousePressed", "mouseReleased"):
            self.page.call("Input.dispatchMouseEvent",
                           {"type": kind, "x": 658, "y": 62, "button": "left", "clickCount": 1})
        stored = None
        deadline = time.monotonic() + 5
        while time.monotonic() < deadline and not stored:
            self.page.pump(0.2)
            stored = self.page.evaluate("localStorage.getItem('mivo.settings')")
        self.assertIsNotNone(stored, "nothing reached the local storage")
        self.assertTrue(stored.startswith("MIVO-SETTINGS "), stored)  # the file's own format
        self.assertIn("QYMusicUtil_KEY_ISALLSOUND 0", stored)
        # A new visit reads them back: the lobby starts silent.
        seen = len(self.page.console)
        self.page.call("Page.reload")
        self.assertIsNotNone(self.page.wait_console(lobby, 30, start=seen))
        self.page.pump(1.0)
        after = self.page.console[seen:]
        self.assertFalse(any("no settings file" in l for l in after), after)
        self.assertFalse(self.page.evaluate("!!(Module.mivoAudio && Module.mivoAudio.music)"))

    def test_the_page_keeps_its_own_account_and_a_profile_another(self):
        # The page makes its account with a device key on plain HTTP, keeps
        # it in the local storage at once and proves it after a reload.
        self.server.stop()
        self.server = Server(self.work, ["--login", "keys"])
        query = "autoplay=1&link-code=1&print-account=1"
        self.page.open(self.url(query))
        made = self.page.wait_console(lambda l: l.startswith("account new "), 30)
        self.assertIsNotNone(made, self.page.console[-20:])
        uid = made.split()[-1]
        stored = self.page.evaluate("localStorage.getItem('mivo.settings')") or ""
        self.assertIn("i account.uid " + uid, stored)
        self.assertIn("s account.key ", stored)
        key = stored.split("s account.key ")[1][:64]
        seen = len(self.page.console)
        self.page.call("Page.reload")
        self.assertIsNotNone(
            self.page.wait_console(lambda l: l == "account " + uid, 30, start=seen))
        seen = len(self.page.console)
        self.page.open(self.url(query + "&profile=two"))
        other = self.page.wait_console(
            lambda l: l.startswith("account new ") and l != made, 30, start=seen)
        self.assertIsNotNone(other)
        self.assertIsNotNone(self.page.evaluate("localStorage.getItem('mivo.settings.two')"))
        log = self.server.log()
        self.assertNotIn(key, log)
        self.assertNotIn(key, "\n".join(self.page.console))
        # A uid in the address is only for an open server.
        seen = len(self.page.console)
        self.page.open(self.url("uid=3&log=1"))  # the refusal is a log line
        self.assertIsNotNone(self.page.wait_console(lambda l: l == "断开连接", 30, start=seen))
        # Uid 3 itself: the made accounts' random uids may begin with a 3.
        self.assertNotRegex(self.server.log(), r"logged in as uid 3\b")

    def test_the_login_waits_for_the_signer_and_falls_back_without_it(self):
        # The signer comes after the lobby's first frame; the account's proof
        # waits for it. When its script does not come, the page says so and
        # the login already under way becomes the uid's (an open server).
        cases = (("signer blocked", ["*vendor/libsodium*"]),
                 ("wrappers blocked", ["*vendor/libsodium-wrappers*"]))
        for name, blocked in cases:
            with self.subTest(name):
                page = self.browser()
                try:
                    page.blocked_urls = blocked
                    page.open(self.url("log=1"))
                    first = page.wait_console(
                        lambda l: l.startswith(("web: first lobby frame", "exception")), 30)
                    self.assertTrue(first and first.startswith("web: "), page.console[-20:])
                    frame = page.console.index(first)
                    late = page.wait_console(lambda l: l.startswith("Login: no Ed25519 signer"),
                                             30)
                    self.assertIsNotNone(late, page.console[-20:])
                    self.assertGreater(page.console.index(late), frame)
                    fallback = page.wait_console(
                        lambda l: l == "AccountLogin: no signer; the uid 1 logs in instead", 10)
                    self.assertIsNotNone(fallback, page.console[-20:])
                    # The lobby's data comes: the uid's login went through.
                    self.assertIsNotNone(page.wait_console(lambda l: l == "在线人数获取完毕", 30,
                                                           start=page.console.index(fallback)),
                                         page.console[-20:])
                    self.assertEqual(page.evaluate("typeof globalThis.mivoEd25519"), "undefined")
                finally:
                    page.close()
        self.assertIn("logged in as uid 1", self.server.log())

    def test_a_friend_link_adds_the_friend_once_and_leaves_the_address(self):
        # Two accounts (two profiles of one browser): the first prints its
        # friend code, the second opens the page's link with it.
        if b"--login keys|open" not in subprocess.run([ARGS.server, "--help"],
                                                      capture_output=True).stdout:
            self.skipTest("this mivo-server has no device-key logins")
        self.server.stop()
        self.server = Server(self.work, ["--login", "keys"])
        self.page.open(self.url("autoplay=1&accept=1&print-account=1"))
        owner = self.page.wait_console(lambda l: l.startswith("account new "), 30)
        code = self.page.wait_console(lambda l: l.startswith("friend code "), 30)
        self.assertIsNotNone(code, self.page.console[-20:])
        owner, code = owner.split()[-1], code.split()[-1]
        seen = len(self.page.console)
        self.page.open(self.url("profile=two&autoplay=1&accept=1&add-friend=" + code))
        added = self.page.wait_console(lambda l: l.startswith(("added ", "add refused")), 30,
                                       start=seen)
        self.assertEqual(added, "added " + owner, self.page.console[-20:])
        search = None
        for _ in range(50):
            search = self.page.evaluate("window.location.search")
            if "add-friend" not in search:
                break
            time.sleep(0.1)
        self.assertEqual(search, "?profile=two&autoplay=1&accept=1")
        # A reload logs in again and adds nothing.
        seen = len(self.page.console)
        self.page.call("Page.reload")
        self.assertIsNotNone(self.page.wait_console(lambda l: l == "lobby", 30, start=seen))
        self.assertFalse(any(l.startswith(("added", "add refused"))
                             for l in self.page.console[seen:]))

    # Design points (y up) of the lobby's "Friend duel" button, which opens
    # the friends screen, and of that screen's code field; the page's text
    # element.
    FRIENDS_BUTTON, CODE_FIELD = (360, 222), (275, 845)
    ENTRY = "document.getElementById('mivo-text-entry')"

    def owner_of_a_code(self, query):
        """A page of its own that prints its account and friend code."""
        page = self.browser()
        page.open(self.url(query + "&print-account=1&language=en"))
        uid = page.wait_console(lambda l: l.startswith("account new "), 30)
        code = page.wait_console(lambda l: l.startswith("friend code "), 30)
        if code is None:
            page.close()
            self.fail("no friend code")
        return page, uid.split()[-1], code.split()[-1]

    def adder(self, page, query):
        """The page's new account, in the lobby."""
        page.open(self.url(query + "&print-account=1&language=en"))
        uid = page.wait_console(lambda l: l.startswith("account new "), 30)
        self.assertIsNotNone(page.wait_console(lambda l: l.startswith("web: first lobby frame"),
                                               30))
        page.pump(1.0)
        return uid.split()[-1]

    def open_the_code_field(self, page, press, where):
        """The friends screen, its code field pressed: the page's text
        element has the focus, over the field (`where` maps design points
        to CSS pixels)."""
        press(*where(*self.FRIENDS_BUTTON))
        page.pump(1.0)
        field = where(*self.CODE_FIELD)
        press(*field)
        page.pump(0.3)
        entry = page.evaluate(
            "(function(e) { var r = e.getBoundingClientRect(); return {focused:"
            " document.activeElement === e, box: [r.left, r.top, r.right, r.bottom]}; })(%s)"
            % self.ENTRY)
        self.assertTrue(entry["focused"], entry)
        left, top, right, bottom = entry["box"]
        self.assertTrue(left <= field[0] <= right and top <= field[1] <= bottom, entry)
        # The field is 354 design units wide (kFieldWidth), 60 high.
        scale = (where(100, 0)[0] - where(0, 0)[0]) / 100.0
        self.assertAlmostEqual(right - left, 354 * scale, delta=2)
        self.assertAlmostEqual(bottom - top, 60 * scale, delta=2)

    def befriended(self, owner, adder):
        line = owner.wait_console(lambda l: l.startswith("befriended "), 20)
        self.assertEqual(line, "befriended " + adder, owner.console[-20:])

    def press_key(self, page, key, code):
        for kind in ("rawKeyDown", "keyUp"):
            page.call("Input.dispatchKeyEvent",
                      {"type": kind, "key": key, "code": key, "windowsVirtualKeyCode": code})
        page.pump(0.1)

    def test_a_friend_code_pasted_or_typed_into_the_field_is_added(self):
        # The owner of a code sees the adder befriend it: a paste on a
        # desktop's page, typing through an input method and a phone's
        # keyboard on a phone.
        self.server.stop()
        self.server = Server(self.work, ["--login", "keys"])
        with self.subTest("paste"):
            owner, _, code = self.owner_of_a_code("profile=one")
            try:
                adder = self.adder(self.page, "profile=three")
                self.open_the_code_field(self.page, self.click, lambda x, y: (x, HEIGHT - y))
                # As the clipboard gives a copied code: lower case, with its
                # dash and a line break after it (dropped by the field).
                copied = code[:4].lower() + "-" + code[4:].lower() + "\r\n"
                taken = self.page.evaluate(
                    "(function(e) { var d = new DataTransfer(); d.setData('text/plain', %s);"
                    " var paste = new ClipboardEvent('paste', {clipboardData: d, bubbles: true,"
                    " cancelable: true}); e.dispatchEvent(paste);"
                    " return [paste.defaultPrevented, e.value]; })(%s)"
                    % (json.dumps(copied), self.ENTRY))
                self.assertEqual(taken, [True, ""], "the paste reached the element")
                self.page.pump(0.3)
                keep(self.page.canvas_png(), "web-friend-code-pasted.png")
                self.press_key(self.page, "Enter", 13)
                self.befriended(owner, adder)
                # The submit ended the editing: the element gave up the focus.
                self.assertFalse(self.page.evaluate("document.activeElement === %s" % self.ENTRY))
            finally:
                owner.close()
        with self.subTest("typed on a phone"):
            owner, _, code = self.owner_of_a_code("profile=two")
            phone = self.browser(phone=PHONE)
            try:
                adder = self.adder(phone, "profile=four")
                self.open_the_code_field(phone, phone.tap, phone_point)
                # A key that types its letter (keydown and input both come:
                # one letter), a wrong one taken back, a composition
                # committed, and the rest inserted as a phone's keyboard does.
                first = code[0].lower()
                phone.call("Input.dispatchKeyEvent",
                           {"type": "keyDown", "key": first, "text": first})
                phone.call("Input.dispatchKeyEvent", {"type": "keyUp", "key": first})
                phone.call("Input.insertText", {"text": "Q"})
                self.press_key(phone, "Backspace", 8)
                phone.call("Input.imeSetComposition",
                           {"text": code[1:3], "selectionStart": 2, "selectionEnd": 2})
                phone.pump(0.3)
                keep(phone.screenshot_png(), "web-friend-code-composing.png")
                phone.call("Input.insertText", {"text": code[1:4]})
                phone.call("Input.insertText", {"text": "-" + code[4:]})
                self.assertEqual(phone.evaluate("%s.value" % self.ENTRY), "")
                phone.pump(0.3)
                keep(phone.screenshot_png(), "web-friend-code-typed.png")
                self.press_key(phone, "Enter", 13)
                self.befriended(owner, adder)
            finally:
                phone.close()
                owner.close()

    def test_two_pages_fight_each_other(self):
        # Friends 1 and 2 (the default seed): the friend's page waits in the
        # lobby to accept, the inviter's page invites it; both play one fight over
        # their WebSockets to its end and see the same final counts.
        # One page over HTTP, the other over HTTPS.
        friend = self.page
        friend.open(self.url("uid=2&autoplay=1&matches=1&time-scale=6&accept=1"))
        self.assertIsNotNone(friend.wait_console(lambda l: l == "lobby", 30))
        inviter = self.browser()
        try:
            inviter.open(self.url("uid=1&autoplay=1&matches=1&time-scale=6&invite=2", "https"))
            finals = []
            for page in (inviter, friend):
                line = page.wait_console(lambda l: l.startswith(("final ", "exception")), 180)
                self.assertIsNotNone(line, "no end of the fight:\n" + "\n".join(page.console[-40:]))
                self.assertTrue(line.startswith("final "), line)
                finals.append(line.split()[1:3])
            self.assertTrue(any(l.startswith("fight ") for l in inviter.console))
            # What one saw as its own count the other saw as its friend's.
            self.assertEqual(finals[0], list(reversed(finals[1])))
        finally:
            inviter.close()
        log = self.server.log()
        self.assertIn("logged in as uid 1", log)
        self.assertIn("logged in as uid 2", log)

    def test_a_reload_in_a_fight_rejoins_it(self):
        # The inviter's page reloads early in the fight; its player plays at
        # three times the friend's pace, so the fight is still on when the
        # page is back, and both pages end it with mirrored counts.
        friend = self.page
        friend.open(self.url("uid=2&autoplay=1&matches=1&time-scale=2&accept=1"))
        self.assertIsNotNone(friend.wait_console(lambda l: l == "lobby", 30))
        # The page declares its language and asks not to be translated.
        self.assertEqual(friend.evaluate(
            "[document.documentElement.lang, document.documentElement.getAttribute('translate'),"
            " (document.querySelector('meta[name=google]') || {}).content]"),
            ["zh", "no", "notranslate"])
        inviter = self.browser()
        try:
            inviter.open(self.url("uid=1&autoplay=1&matches=1&time-scale=6&invite=2"))
            line = inviter.wait_console(lambda l: l.startswith(("cleared 2/", "exception")), 90)
            self.assertIsNotNone(line, "no clear:\n" + "\n".join(inviter.console[-40:]))
            self.assertTrue(line.startswith("cleared "), line)
            room = inviter.evaluate("sessionStorage.getItem('mivo.fight')")
            self.assertIsNotNone(room, "the running fight is not in the session storage")
            seen = len(inviter.console)
            inviter.call("Page.reload")
            back = inviter.wait_console(lambda l: l.startswith("web: rejoining fight room "), 30,
                                        start=seen)
            self.assertIsNotNone(back, "\n".join(inviter.console[seen:][-40:]))
            self.assertEqual(back.split()[-1], room.split("\n")[1])
            if ARGS.keep:
                inviter.wait_console(lambda l: l.startswith("cleared "), 30, start=seen)
                inviter.pump(0.3)  # the tiles' change
                keep(inviter.canvas_png(), "web-rejoined.png")
            finals = []
            for page, start in ((inviter, seen), (friend, 0)):
                line = page.wait_console(lambda l: l.startswith(("final ", "exception")), 120,
                                         start=start)
                self.assertIsNotNone(line, "no end of the fight:\n" +
                                     "\n".join(page.console[-40:]))
                self.assertTrue(line.startswith("final "), line)
                finals.append(line.split()[1:3])
            self.assertEqual(finals[0], list(reversed(finals[1])))
            self.assertIn("fight ", " ".join(inviter.console[seen:]))
            # Without log=1 the game's log stays in the page, heartbeats and all.
            for page in (inviter, friend):
                self.assertFalse([l for l in page.console if "心跳" in l], "heartbeat lines")
            # Gone once the fight is over.
            self.assertIsNone(inviter.evaluate("sessionStorage.getItem('mivo.fight')"))
        finally:
            inviter.close()
        log = self.server.log()
        self.assertRegex(log, r"uid 1 rejoins fight room \d+: code 2")
        self.assertNotIn("quit", log)
        self.assertRegex(log, r"fight room \d+ over \(cleared\)")
    def test_the_installed_page_starts_from_its_cache_and_offline(self):
        page = self.page
        page.open(self.url("uid=3", "https"))
        first = lambda l: l.startswith(("web: first lobby frame", "exception"))  # noqa: E731
        self.assertTrue(page.wait_console(first, 60).startswith("web: "))
        manifest = page.call("Page.getAppManifest")
        self.assertEqual(manifest.get("errors"), [], manifest)
        self.assertTrue(manifest.get("url", "").endswith("/manifest.json"), manifest)
        files = page.evaluate("Object.keys(mivoFiles).length")
        self.assertGreater(files, 10)
        cached_count = (
            "navigator.serviceWorker.ready.then(function() { return caches.keys(); })"
            ".then(function(keys) { var k = keys.filter(function(x) {"
            " return x.indexOf('mivo-') === 0; });"
            " return k.length === 1 ? caches.open(k[0]).then(function(c) { return c.keys(); })"
            ".then(function(r) { return r.length; }) : -k.length; })")
        cached = None
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline and cached != files + 1:
            page.pump(0.3)
            cached = page.evaluate(cached_count)
        self.assertEqual(cached, files + 1, "the worker did not cache the page's files")

        # The second visit: every file of the page from the worker's cache.
        seen_events, seen_console = len(page.events), len(page.console)
        page.call("Page.navigate", {"url": self.url("uid=3", "https")})
        self.assertTrue(page.wait_console(first, 60, start=seen_console).startswith("web: "))
        responses = [e["params"]["response"] for e in page.events[seen_events:]
                     if e.get("method") == "Network.responseReceived"]
        own = [r for r in responses if "?h=" in r["url"]]
        self.assertGreaterEqual(len(own), 4, [r["url"] for r in responses])
        downloaded = [r["url"] for r in own if not r.get("fromServiceWorker")]
        self.assertEqual(downloaded, [])
        sys.stderr.write("second visit: %d of the page's files from the service worker\n"
                         % len(own))

        # Offline (the server is gone): the page starts from the cache and the
        # lobby shows its disconnect alert.
        self.server.stop()
        seen_console = len(page.console)
        page.call("Page.navigate", {"url": self.url("uid=3&autoplay=1&log=1", "https")})
        line = page.wait_console(
            lambda l: "qyalert_box_disconnect" in l or l.startswith("exception"), 60,
            start=seen_console)
        self.assertIsNotNone(line, "no disconnect alert:\n" + "\n".join(page.console[-30:]))
        self.assertIn("answering the alert images/qyalert_box_disconnect.png", line)
        keep(page.canvas_png(), "web-offline.png")

    def test_a_phone_plays_by_touch(self):
        """Chromium's emulation of a phone: 390 x 844 points at 3 pixels a
        point, touch events only, no autoplay permission for sound."""
        page = self.browser(phone=PHONE)
        try:
            page.open(self.url("uid=3&time-scale=4&language=zh&log=1"))
            first = lambda l: l.startswith(("web: first lobby frame", "exception"))  # noqa: E731
            self.assertTrue(page.wait_console(first, 60).startswith("web: "))
            page.pump(1.0)
            # The canvas covers the screen at the device's density (sharp
            # text: one canvas pixel per device pixel).
            canvas = page.evaluate(
                "(function(c) { var r = c.getBoundingClientRect();"
                " return [c.width, c.height, r.left, r.top, r.width, r.height]; })"
                "(document.getElementById('canvas'))")
            self.assertEqual(canvas, [390 * 3, 844 * 3, 0, 0, 390, 844])
            keep(page.screenshot_png(), "web-phone-lobby.png")
            # Sound waits for the first touch.
            state = "Module.mivoAudio && Module.mivoAudio.ctx.state"
            self.assertEqual(page.evaluate(state), "suspended")
            page.tap(195, 40)  # the title: no button there
            page.pump(0.5)
            self.assertEqual(page.evaluate(state), "running")
            # A drag across the card strip turns it: the front card changes.
            cards = lambda png: png_rgba(png)[2][  # noqa: E731
                len(png_rgba(png)[2]) * 30 // 100: len(png_rgba(png)[2]) * 45 // 100]
            before = cards(page.canvas_png())
            page.drag(300, 370, -160)
            page.pump(1.5)
            self.assertNotEqual(cards(page.canvas_png()), before, "the strip did not turn")
            # A tap on "start" finds an opponent; in the match, taps select
            # tiles: the board names the cells that were tapped, and a pair
            # of one edge row links through the border and clears.
            seen = len(page.console)
            page.tap(*phone_point(360, 1280 - 905))
            self.assertIsNotNone(page.wait_console(lambda l: "GameScene 的构造" in l, 30,
                                                   start=seen), "no match started")
            page.pump(4.0)  # the ready-go overlay (time-scale 4)
            linked = self.tap_pairs_of_edge_rows(page)
            self.assertIsNotNone(linked, "no pair of an edge row linked:\n" +
                                 "\n".join(page.console[-30:]))
            keep(page.screenshot_png(), "web-phone-match.png")
            # A landscape turn: the whole game on the wider screen.
            page.call("Emulation.setDeviceMetricsOverride", LANDSCAPE)
            page.pump(1.0)
            canvas = page.evaluate(
                "(function(c) { return [c.width, c.height]; })(document.getElementById('canvas'))")
            self.assertEqual(canvas, [844 * 3, 390 * 3])
            keep(page.screenshot_png(), "web-phone-landscape.png")
        finally:
            page.close()

    def tap_pairs_of_edge_rows(self, page):
        """Taps every pair of cells of the top and bottom rows in turn (each
        tap is compared with the one before) until the board says a pair
        links; the line, or None. Every tapped pair's log names the cells
        aimed at."""
        for row in (0, BOARD_ROWS - 1):
            cells = [(x, row) for x in range(BOARD_COLUMNS)]
            taps = []
            for i, first in enumerate(cells):
                for second in cells[i + 1:]:
                    taps += [first, second]
            previous = None
            for cell in taps:
                if cell == previous:
                    continue
                seen = len(page.console)
                page.tap(*phone_point(*board_cell(*cell)))
                page.pump(0.08)
                lines = page.console[seen:]
                pair = [l for l in lines if l.startswith("两个坐标")]
                if previous is not None and pair:
                    self.assertEqual(pair[-1], "两个坐标 [%d,%d] , [%d,%d]" % (previous + cell))
                if any(l == "可以连接" for l in lines):
                    return pair[-1]
                previous = cell
        return None

    def test_first_load_figures(self):
        """Bytes on the wire and time to the lobby's first frame, on a fresh
        profile, with and without DevTools' network throttling (reported;
        the figures are measurements, not limits)."""
        runs = [(language, name, conditions) for language in ("zh", "en")
                for name, conditions in (("unthrottled", None), ("10 Mbit/s, 40 ms", SLOW_NETWORK))]
        for language, name, conditions in runs:
            with self.subTest(network=name, language=language):
                page = self.browser()
                try:
                    page.network_conditions = conditions
                    start = time.monotonic()
                    page.open(self.url("uid=3&language=" + language))
                    line = page.wait_console(
                        lambda l: l.startswith(("web: first lobby frame", "exception")), 60)
                    elapsed = time.monotonic() - start
                    self.assertIsNotNone(line, "the lobby never showed")
                    self.assertTrue(line.startswith("web: "), line)
                    total, requests = page.bytes_received(len(page.events))
                    self.assertGreater(total, 0)
                    largest = sorted(((size, url.rsplit("/", 1)[-1])
                                      for url, size, _ in requests.values()), reverse=True)[:4]
                    rest = page.wait_console(lambda l: l.startswith("web: the rest"), 60)
                    self.assertIsNotNone(rest, "the rest of the pictures never came")
                    # Every picture the lobby opened was in the first package
                    # (the kept log, printed only now: printing it all along
                    # would slow the page being measured).
                    seen = len(page.console)
                    page.evaluate("Module._mivo_print_log()")
                    page.pump(0.3)
                    self.assertTrue(any("TextureCache" in l or "lobby" in l or "UID" in l
                                        for l in page.console[seen:]), "no log printed")
                    missing = [l for l in page.console[seen:]
                               if "cannot load" in l or "not found" in l]
                    self.assertEqual(missing, [])
                    sys.stderr.write(
                        "first load, %s, %s: %d bytes in %d requests before the first lobby "
                        "frame; %s (test clock %.2f s); largest %s; %s\n"
                        % (language, name, total, len(requests), line[5:], elapsed, largest,
                           rest[5:]))
                finally:
                    page.close()

    def click(self, x, y, page=None):
        for kind in ("mousePressed", "mouseReleased"):
            (page or self.page).call("Input.dispatchMouseEvent",
                                     {"type": kind, "x": x, "y": y, "button": "left",
                                      "clickCount": 1})

    def test_share_downloads_the_picture_and_says_so(self):
        downloads = os.path.join(self.work, "downloads")
        os.makedirs(downloads)
        self.page.call("Browser.setDownloadBehavior",
                       {"behavior": "allow", "downloadPath": downloads}, session=False)
        self.page.open(self.url("uid=3&language=zh&log=1"))
        self.assertIsNotNone(
            self.page.wait_console(lambda l: l.startswith("web: first lobby frame"), 30))
        self.page.pump(1.0)
        self.click(360, 600)  # the card strip's current card: its collection page
        self.page.pump(1.5)
        seen = len(self.page.console)
        self.click(660, 75)  # the page's share button, top right
        line = self.page.wait_console(lambda l: l.startswith("分享: "), 10, start=seen)
        self.assertIsNotNone(line, "the share did nothing")
        self.assertTrue(line.startswith("分享: download of "), line)
        name = line.split()[-1]
        self.assertEqual(self.page.evaluate("Module.mivoDownloads"), [name])
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline and name not in os.listdir(downloads):
            self.page.pump(0.2)
        self.assertIn(name, os.listdir(downloads))
        with open(os.path.join(downloads, name), "rb") as f:
            self.assertEqual(f.read(8), b"\x89PNG\r\n\x1a\n")

    def test_the_log_stays_in_the_page_unless_asked_for(self):
        self.page.open(self.url("uid=3&autoplay=1&matches=1&time-scale=5"))
        line = self.page.wait_console(lambda l: l.startswith(("result ", "exception")), 150)
        self.assertIsNotNone(line, "no result within the time")
        self.assertTrue(line.startswith("result "), line)
        lines = self.page.console
        self.assertTrue(any(l.startswith("web: ") for l in lines))
        self.assertFalse(any("在线人数获取完毕" in l for l in lines), "a log line reached the console")
        self.assertLess(len(lines), 200, "the log reached the console")
        seen = len(lines)
        self.page.evaluate("Module._mivo_print_log()")
        self.page.pump(0.5)
        printed = self.page.console[seen:]
        self.assertTrue(any("在线人数获取完毕" in l for l in printed), printed[-20:])
        self.assertLessEqual(len(printed), 2000 + 50, "more than the buffer holds")

    def test_the_page_refuses_the_signing_prefix(self):
        self.page.open(self.url("uid=3&follow-signing-prefix=abc"))
        line = self.page.wait_console(lambda l: l.startswith("mivogame: "), 30)
        self.assertIsNotNone(line)
        self.assertIn("cannot be given to the page", line)
        self.assertNotIn("logged in", self.server.log())


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--page", required=True)
    parser.add_argument("--server", required=True)
    parser.add_argument("--game")
    parser.add_argument("--resources",
                        default=os.path.join(os.path.dirname(__file__), "..", "..", "resources"))
    parser.add_argument("--keep", help="a folder for the screenshots")
    parser.add_argument("--chromium", default="/usr/bin/chromium")
    ARGS, rest = parser.parse_known_args()
    ARGS.page = os.path.abspath(ARGS.page)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
