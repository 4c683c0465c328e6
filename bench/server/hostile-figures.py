#!/usr/bin/env python3
"""Figures of the game port's attacks, against a given mivo-server binary.

    hostile-figures.py invites SERVER   1 000 invitations in one write
    hostile-figures.py silent SERVER    logins beside 200 silent sockets from the
                                        player's address, and beside 700 x 15
                                        from others
    hostile-figures.py hung-db SERVER   QUERY_ONLINE while PostgreSQL is stopped
                                        (SIGSTOP) and a login waits for it

Loopback only; every process started is ended. Run it with the binary
before and after a change for before/after figures."""

import os
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def text(s):
    b = s.encode()
    return struct.pack("<i", len(b)) + b


def request(tag, *ints):
    return text(tag) + b"".join(struct.pack("<i", v) for v in ints)


class Server:
    def __init__(self, binary, extra):
        self.dir = tempfile.mkdtemp(prefix="mivo-figures-")
        args = [binary, "--port", "0", "--http-port", "0", "--https-port", "0",
                "--data-dir", self.dir, "--log-rate", "0"] + extra
        self.log = open(os.path.join(self.dir, "server.log"), "w")
        self.proc = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=self.log, text=True)
        line = self.proc.stdout.readline()
        self.port = int(line.split()[1].split("=")[1])

    def stop(self):
        self.proc.send_signal(signal.SIGTERM)
        try:
            self.proc.wait(10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        self.log.close()
        self.text = self.log_text()
        shutil.rmtree(self.dir, ignore_errors=True)

    def log_text(self):
        with open(os.path.join(self.dir, "server.log")) as f:
            return f.read()


def connect(port, source="127.0.0.1"):
    s = socket.socket()
    s.bind((source, 0))
    s.connect(("127.0.0.1", port))
    return s


class Reader:
    """Reads whole messages of the few tags these figures meet."""

    FIELDS = {"<#OK#>": "", "<#QUERY_ONLINE#>": "I", "<#FIGHT_APPLY#>": "ITTI",
              "<#FIGHT_APPLY_WAIT#>": "", "<#FIGHT_UN_AGREE#>": "I", "<#F_ONLINE#>": "N:II",
              "<#U_FRIENDS#>": "N:ITTII"}

    def __init__(self, sock):
        self.sock = sock
        self.buf = b""

    def _need(self, n, deadline):
        while len(self.buf) < n:
            left = deadline - time.monotonic()
            if left <= 0:
                return False
            self.sock.settimeout(left)
            try:
                chunk = self.sock.recv(65536)
            except (socket.timeout, ConnectionResetError):
                return False
            if not chunk:
                return False
            self.buf += chunk
        return True

    def _int(self, at):
        return struct.unpack_from("<i", self.buf, at)[0]

    def next(self, timeout=10.0):
        deadline = time.monotonic() + timeout
        at = 0
        if not self._need(4, deadline):
            return None
        n = self._int(0)
        if not self._need(4 + n, deadline):
            return None
        tag = self.buf[4:4 + n].decode()
        at = 4 + n

        def group(fields):
            nonlocal at
            for kind in fields:
                if not self._need(at + 4, deadline):
                    raise TimeoutError
                if kind == "I":
                    at += 4
                else:
                    length = self._int(at)
                    at += 4
                    if not self._need(at + length, deadline):
                        raise TimeoutError
                    at += length

        try:
            layout = self.FIELDS[tag]
            if layout.startswith("N:"):
                if not self._need(at + 4, deadline):
                    return None
                count = self._int(at)
                at += 4
                for _ in range(count):
                    group(layout[2:])
            else:
                group(layout)
        except TimeoutError:
            return None
        self.buf = self.buf[at:]
        return tag

    def wait_for(self, tag, timeout=10.0):
        deadline = time.monotonic() + timeout
        while True:
            got = self.next(max(0.0, deadline - time.monotonic()))
            if got is None or got == tag:
                return got


def login(port, uid, source="127.0.0.1", timeout=10.0):
    start = time.monotonic()
    try:
        s = connect(port, source)
        s.sendall(request("<#CONNECT#>", uid))
        r = Reader(s)
        ok = r.wait_for("<#OK#>", timeout) == "<#OK#>"
    except OSError:
        return None, None, time.monotonic() - start
    return (s, r) if ok else (None, None), time.monotonic() - start


def figures_invites(binary):
    server = Server(binary, [])
    try:
        (a, ra), _ = login(server.port, 1)
        (b, rb), _ = login(server.port, 2)
        a.sendall(request("<#FIGHT#>", 2) * 1000)
        time.sleep(1.0)  # a figure, not a test: let the storm arrive
        applies = 0
        while True:
            tag = rb.next(0.5)
            if tag is None:
                break
            applies += tag == "<#FIGHT_APPLY#>"
        print(f"invites: 1000 <#FIGHT#> in one write -> {applies} <#FIGHT_APPLY#> at the friend")
    finally:
        server.stop()


def figures_silent(binary):
    server = Server(binary, [])
    try:
        silent = [connect(server.port, "127.0.0.3") for _ in range(200)]
        results = [login(server.port, uid, "127.0.0.3", 10.0) for uid in range(1, 11)]
        got = [t for (s, _), t in results if s is not None]
        print(f"silent: 10 logins beside 200 silent sockets from the same address: "
              f"{len(got)} in, slowest {max(got) * 1000 if got else float('nan'):.1f} ms")
        for s in silent:
            s.close()
        for (s, _), _t in results:
            if s is not None:
                s.close()
        spread = []
        for a in range(700):
            address = f"127.1.{a // 250}.{a % 250 + 1}"
            for _ in range(15):
                try:
                    spread.append(connect(server.port, address))
                except OSError:
                    pass
        results = [login(server.port, uid, f"127.2.0.{uid}", 10.0) for uid in range(1, 11)]
        got = [t for (s, _), t in results if s is not None]
        print(f"silent: 10 logins beside 700 x 15 silent sockets from other addresses: "
              f"{len(got)} in, slowest {max(got) * 1000 if got else float('nan'):.1f} ms")
        for s in spread:
            s.close()
    finally:
        server.stop()


def postgres_pids(pgdir):
    with open(os.path.join(pgdir, "data", "postmaster.pid")) as f:
        master = int(f.readline())
    pids = [master]
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as f:
                    if int(f.read().rsplit(")", 1)[1].split()[1]) == master:
                        pids.append(int(entry))
            except (OSError, IndexError, ValueError):
                pass
    return pids


def figures_hung_db(binary):
    pgdir = tempfile.mkdtemp(prefix="mivo-figures-pg-")
    script = os.path.join(ROOT, "scripts", "lib", "postgres.sh")
    subprocess.run([script, "start", pgdir], check=True, stdout=subprocess.DEVNULL)
    pids = []
    server = None
    try:
        with open(os.path.join(pgdir, "uri")) as f:
            uri = f.read().strip() + "postgres"
        server = Server(binary, ["--db", uri])
        (a, ra), _ = login(server.port, 1)
        pids = postgres_pids(pgdir)
        for pid in pids:
            os.kill(pid, signal.SIGSTOP)
        b = connect(server.port)
        b.sendall(request("<#CONNECT#>", 7))
        rb = Reader(b)
        stopped_at = time.monotonic()
        latencies = []
        while time.monotonic() - stopped_at < 8.0:
            asked = time.monotonic()
            a.sendall(request("<#QUERY_ONLINE#>"))
            if ra.wait_for("<#QUERY_ONLINE#>", 30.0) is None:
                break
            latencies.append(time.monotonic() - asked)
        b_outcome = rb.next(0.05)
        for pid in pids:
            os.kill(pid, signal.SIGCONT)
        pids = []
        latencies.sort()
        p50 = latencies[len(latencies) // 2] * 1000 if latencies else float("nan")
        worst = latencies[-1] * 1000 if latencies else float("nan")
        refused = "refused: the database did not answer" in server.log_text()
        print(f"hung-db: {len(latencies)} QUERY_ONLINE answers in 8 s of a stopped PostgreSQL, "
              f"median {p50:.2f} ms, slowest {worst:.1f} ms; the waiting login "
              f"{'refused with a log line' if refused else 'not refused'}"
              f"{'' if b_outcome is None else ' (it got ' + b_outcome + ')'}")
    finally:
        for pid in pids:
            os.kill(pid, signal.SIGCONT)
        if server:
            server.stop()
        subprocess.run([script, "stop", pgdir], stdout=subprocess.DEVNULL)


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in ("invites", "silent", "hung-db"):
        print(__doc__)
        return 2
    {"invites": figures_invites, "silent": figures_silent, "hung-db": figures_hung_db}[
        sys.argv[1]](sys.argv[2])
    return 0


if __name__ == "__main__":
    sys.exit(main())
