"""A page in headless Chromium, driven over the DevTools protocol on a pipe.

Chromium is started with --remote-debugging-pipe: commands go to its fd 3
and answers come from its fd 4, each a JSON text ended by a NUL byte, so no
WebSocket client is needed. The browser gets a fresh profile folder and is
ended (and the folder removed) when the object is closed, also when a test
fails.
"""

import base64
import json
import os
import shutil
import subprocess
import tempfile
import time

FLAGS = [
    "--headless",
    "--disable-gpu",
    "--disable-quic",
    "--no-first-run",
    "--disable-background-networking",
    "--disable-component-update",
    "--disable-sync",
    "--use-gl=swiftshader",
    "--enable-unsafe-swiftshader",
    "--remote-debugging-pipe",
]
# Sound starts without a gesture, so the page's audio can be checked (not
# for a page that checks the gesture).
NO_GESTURE_NEEDED = "--autoplay-policy=no-user-gesture-required"


class PageError(Exception):
    pass


class ChromiumPage:
    def __init__(self, binary="/usr/bin/chromium", width=720, height=1280, flags=(),
                 phone=None):
        self.width, self.height = width, height
        self.profile = tempfile.mkdtemp(prefix="mivo-chromium-")
        to_browser_r, self._to_browser = os.pipe()
        self._from_browser, from_browser_w = os.pipe()
        # phone: DevTools' device metrics of an emulated phone (touch only),
        # or None for a desktop window of width × height.
        self.phone = phone
        flags = list(FLAGS) + ([] if phone else [NO_GESTURE_NEEDED]) + [
            "--user-data-dir=" + self.profile,
            "--window-size=%d,%d" % (width, height),
        ] + list(flags)
        if os.geteuid() == 0:
            flags.append("--no-sandbox")  # Chromium refuses to run as root otherwise

        def child_fds():
            # Copies first: a pipe end may already be fd 3 or 4.
            read_copy, write_copy = os.dup(to_browser_r), os.dup(from_browser_w)
            os.dup2(read_copy, 3)
            os.dup2(write_copy, 4)
            os.set_inheritable(3, True)
            os.set_inheritable(4, True)

        self.log_path = os.path.join(self.profile, "chromium.log")
        self._log = open(self.log_path, "wb")
        self.process = subprocess.Popen(
            [binary] + flags + ["about:blank"],
            stdin=subprocess.DEVNULL, stdout=self._log, stderr=self._log,
            preexec_fn=child_fds, close_fds=False)
        os.close(to_browser_r)
        os.close(from_browser_w)
        self._buffer = b""
        self._next_id = 0
        self.events = []
        self.console = []
        self.session = None
        # DevTools' Network.emulateNetworkConditions parameters for the
        # next open(), or None.
        self.network_conditions = None

    # --- protocol --------------------------------------------------------
    def _send(self, method, params=None, session=True):
        self._next_id += 1
        message = {"id": self._next_id, "method": method, "params": params or {}}
        if session and self.session:
            message["sessionId"] = self.session
        os.write(self._to_browser, json.dumps(message).encode() + b"\0")
        return self._next_id

    def _read_message(self, deadline):
        import select
        while b"\0" not in self._buffer:
            left = deadline - time.monotonic()
            if left <= 0:
                return None
            ready, _, _ = select.select([self._from_browser], [], [], left)
            if not ready:
                return None
            chunk = os.read(self._from_browser, 1 << 20)
            if not chunk:
                raise PageError("Chromium closed its pipe (see %s)" % self.log_path)
            self._buffer += chunk
        text, self._buffer = self._buffer.split(b"\0", 1)
        message = json.loads(text)
        if message.get("method") == "Runtime.consoleAPICalled":
            args = message["params"].get("args", [])
            self.console.append(" ".join(str(a.get("value", a.get("description", "")))
                                         for a in args))
        elif message.get("method") == "Runtime.exceptionThrown":
            details = message["params"]["exceptionDetails"]
            self.console.append("exception: " + details.get("exception", {}).get(
                "description", details.get("text", "")))
        elif "method" in message:
            self.events.append(message)
        return message

    def call(self, method, params=None, timeout=30.0, session=True):
        wanted = self._send(method, params, session)
        deadline = time.monotonic() + timeout
        while True:
            message = self._read_message(deadline)
            if message is None:
                raise PageError("no answer to %s within %.0f s" % (method, timeout))
            if message.get("id") == wanted:
                if "error" in message:
                    raise PageError("%s: %s" % (method, message["error"]))
                return message.get("result", {})

    def pump(self, seconds):
        deadline = time.monotonic() + seconds
        while self._read_message(deadline) is not None:
            pass

    # --- page ------------------------------------------------------------
    def open(self, url):
        targets = self.call("Target.getTargets", session=False)["targetInfos"]
        page = next(t for t in targets if t["type"] == "page")
        self.session = self.call("Target.attachToTarget",
                                 {"targetId": page["targetId"], "flatten": True},
                                 session=False)["sessionId"]
        self.call("Runtime.enable")
        self.call("Page.enable")
        self.call("Network.enable")
        if self.network_conditions:
            self.call("Network.emulateNetworkConditions", self.network_conditions)
        # The canvas at the design resolution, one pixel per point, whatever
        # the window's decorations take.
        if self.phone:
            self.call("Emulation.setDeviceMetricsOverride", self.phone)
            self.call("Emulation.setTouchEmulationEnabled", {"enabled": True, "maxTouchPoints": 5})
        else:
            self.call("Emulation.setDeviceMetricsOverride",
                      {"width": self.width, "height": self.height, "deviceScaleFactor": 1,
                       "mobile": False})
        self.call("Page.navigate", {"url": url})

    def evaluate(self, expression, timeout=30.0):
        result = self.call("Runtime.evaluate",
                           {"expression": expression, "returnByValue": True,
                            "awaitPromise": True}, timeout=timeout)
        if "exceptionDetails" in result:
            raise PageError("%s: %s" % (expression, result["exceptionDetails"]))
        return result["result"].get("value")

    def wait_console(self, predicate, timeout, start=0):
        """The first console line from index `start` for which predicate holds."""
        deadline = time.monotonic() + timeout
        seen = start
        while True:
            while seen < len(self.console):
                line = self.console[seen]
                seen += 1
                if predicate(line):
                    return line
            if time.monotonic() >= deadline:
                return None
            self._read_message(min(deadline, time.monotonic() + 0.2))

    def bytes_received(self, upto=None):
        """Bytes on the wire (headers and encoded bodies) of the requests that
        finished among the first `upto` events, and which URLs they were."""
        sizes = {}
        for event in self.events[:upto]:
            if event.get("method") == "Network.responseReceived":
                params = event["params"]
                sizes.setdefault(params["requestId"], [params["response"]["url"], 0, params])
            elif event.get("method") == "Network.loadingFinished":
                params = event["params"]
                entry = sizes.setdefault(params["requestId"], ["?", 0, None])
                entry[1] = params.get("encodedDataLength", 0)
        return sum(size for _, size, _ in sizes.values()), sizes

    def tap(self, x, y):
        """A finger's tap at CSS pixel (x, y): touch events only."""
        point = [{"x": x, "y": y, "radiusX": 4, "radiusY": 4, "force": 1, "id": 1}]
        self.call("Input.dispatchTouchEvent", {"type": "touchStart", "touchPoints": point})
        self.call("Input.dispatchTouchEvent", {"type": "touchEnd", "touchPoints": []})

    def drag(self, x, y, dx, steps=8):
        """A finger drawn from (x, y) by dx, in steps."""
        self.call("Input.dispatchTouchEvent", {"type": "touchStart", "touchPoints": [
            {"x": x, "y": y, "id": 1}]})
        for i in range(1, steps + 1):
            self.call("Input.dispatchTouchEvent", {"type": "touchMove", "touchPoints": [
                {"x": x + dx * i / steps, "y": y, "id": 1}]})
            self.pump(0.03)
        self.call("Input.dispatchTouchEvent", {"type": "touchEnd", "touchPoints": []})

    def screenshot_png(self):
        data = self.call("Page.captureScreenshot", {"format": "png"})["data"]
        return base64.b64decode(data)

    def canvas_png(self, selector="#canvas"):
        data = self.evaluate("document.querySelector(%s).toDataURL('image/png')"
                             % json.dumps(selector))
        return base64.b64decode(data.split(",", 1)[1])

    def close(self):
        try:
            if self.process.poll() is None:
                try:
                    self._send("Browser.close", session=False)
                    self.process.wait(timeout=5)
                except Exception:
                    pass
            if self.process.poll() is None:
                self.process.kill()
                self.process.wait(timeout=5)
        finally:
            for fd in (self._to_browser, self._from_browser):
                try:
                    os.close(fd)
                except OSError:
                    pass
            self._log.close()
            shutil.rmtree(self.profile, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
