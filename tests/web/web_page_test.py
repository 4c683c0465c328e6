#!/usr/bin/env python3
"""The game in headless Chromium against a real mivo-server.

  web_page_test.py --page DIR --server BIN [--game BIN] [--keep DIR]

DIR is the web build's page folder (build/web/app/web), served by the
server with --web-root. Each test starts its own server on free loopback
ports with a throw-away database and its own browser, and ends both, also
when it fails. With --game (the desktop mivogame), the lobby's first frame
in the page is compared with the desktop's screenshot of the same lobby.
"""

import argparse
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
        with open(os.path.join(ARGS.keep, name), "wb") as f:
            f.write(data)


class Server:
    def __init__(self, work, extra=()):
        self.log_path = os.path.join(work, "server.log")
        self._log = open(self.log_path, "wb")
        self.process = subprocess.Popen(
            [ARGS.server, "--port", "0", "--http-port", "0", "--https-port", "0",
             "--data-dir", work, "--db", ":memory:", "--web-root", ARGS.page,
             "--min-match-seconds", "0", "--min-clear-ms", "0", "--login", "open"]
            + list(extra),
            stdout=subprocess.PIPE, stderr=self._log)
        line = self.process.stdout.readline().decode()
        if not line.startswith("listening "):
            self.stop()
            raise RuntimeError("mivo-server did not start: " + self.log())
        ports = dict(part.split("=") for part in line.split()[1:])
        self.game, self.http = int(ports["game"]), int(ports["http"])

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
        self.page = ChromiumPage(binary=ARGS.chromium, width=WIDTH, height=HEIGHT)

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

    def url(self, query):
        return "http://127.0.0.1:%d/?%s" % (self.server.http, query)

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

    def test_an_autoplayed_random_match_plays_to_its_result(self):
        self.page.open(self.url("uid=4&autoplay=1&matches=1&time-scale=5"))
        ends = ("result ", "exception", "mivogame: ")
        line = self.page.wait_console(lambda l: l.startswith(ends), 150)
        self.assertIsNotNone(line, "no result within the time")
        self.assertTrue(line.startswith("result "), line)
        lines = self.page.console
        self.assertIn("lobby", lines)
        self.assertTrue(any(l.startswith("matched ") for l in lines))
        self.assertTrue(any(l.startswith("cleared ") for l in lines))
        self.assertIn("logged in as uid 4", self.server.log())
        self.assertIn("(WebSocket)", self.server.log())
        keep(self.page.canvas_png(), "web-result.png")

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
        self.page.open(self.url("uid=3&log=1"))
        self.assertIsNotNone(self.page.wait_console(lambda l: l == "断开连接", 30, start=seen))
        self.assertNotIn("logged in as uid 3", self.server.log())

    def test_two_pages_fight_each_other(self):
        # Friends 1 and 2 (the default seed): the friend's page waits in the
        # lobby to accept, the inviter's page invites it; both play one fight over
        # their WebSockets to its end and see the same final counts.
        friend = self.page
        friend.open(self.url("uid=2&autoplay=1&matches=1&time-scale=6&accept=1"))
        self.assertIsNotNone(friend.wait_console(lambda l: l == "lobby", 30))
        inviter = ChromiumPage(binary=ARGS.chromium, width=WIDTH, height=HEIGHT)
        try:
            inviter.open(self.url("uid=1&autoplay=1&matches=1&time-scale=6&invite=2"))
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
