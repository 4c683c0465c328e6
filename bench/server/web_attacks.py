#!/usr/bin/env python3
"""The web side's memory and latency under three attacks, against a
mivo-server binary started here on free loopback ports:

  ping flood   8 WebSocket connections on the door send 125-byte pings as
               fast as the server takes them and never read (before login);
  big file     48 connections from 3 addresses ask for a 30 MB file under
               --web-root and never read;
  head         during the big-file attack, a head picture's time (10 tries);
  spread       64 addresses x 16 connections dripping a head that never ends
               fill the port's 1024 places; then a real request's time.

Prints the server's resident memory (VmRSS at its peak during each attack,
from /proc) and the head picture's times. Figures only; nothing is asserted.

  bench/server/web_attacks.py build/release/server/mivo-server [SECONDS]
"""
import os
import resource
import socket
import subprocess
import sys
import tempfile
import threading
import time

UPGRADE = (b"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\n"
           b"Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
           b"Sec-WebSocket-Version: 13\r\n\r\n")


def ping_frame():
    mask = b"\x37\xfa\x21\x3d"
    payload = bytes(b ^ mask[i % 4] for i, b in enumerate(b"p" * 125))
    return b"\x89" + bytes([0x80 | 125]) + mask + payload


def rss_kib(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


class Peak:
    def __init__(self, pid):
        self.pid, self.peak, self.running = pid, 0, True
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def run(self):
        while self.running:
            self.peak = max(self.peak, rss_kib(self.pid))
            time.sleep(0.05)

    def stop(self):
        self.running = False
        self.thread.join()
        return self.peak


def connect(port, source="127.0.0.1", rcvbuf=4096):
    s = socket.socket()
    s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, rcvbuf)
    s.bind((source, 0))
    s.connect(("127.0.0.1", port))
    return s


def ping_flood(pid, port, seconds):
    frames = ping_frame() * 8192
    sockets = []
    for _ in range(8):
        s = connect(port)
        s.sendall(UPGRADE)
        s.settimeout(0.2)
        sockets.append(s)
    sent = [0]
    stop = time.monotonic() + seconds

    def flood(s):
        s.settimeout(0.25)
        while time.monotonic() < stop:
            try:
                sent[0] += s.send(frames)
            except socket.timeout:
                pass  # the server takes no more
            except OSError:
                return

    peak = Peak(pid)
    threads = [threading.Thread(target=flood, args=(s,)) for s in sockets]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    top = peak.stop()
    for s in sockets:
        s.close()
    return top, sent[0]


def head_time(port):
    start = time.monotonic()
    s = connect(port, rcvbuf=1 << 20)
    s.settimeout(30)
    s.sendall(b"GET /head/3.png HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n")
    data = b""
    while True:
        chunk = s.recv(65536)
        if not chunk:
            break
        data += chunk
    s.close()
    return (time.monotonic() - start) * 1000.0, data.startswith(b"HTTP/1.1 200")


def big_file(pid, port, seconds):
    peak = Peak(pid)
    sockets = []
    for source in ("127.0.0.2", "127.0.0.3", "127.0.0.4"):
        for _ in range(16):
            s = connect(port, source)
            s.sendall(b"GET /big.data HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")
            sockets.append(s)
    times = []
    stop = time.monotonic() + seconds
    while time.monotonic() < stop and len(times) < 10:
        ms, ok = head_time(port)
        times.append(ms if ok else float("nan"))
        time.sleep(seconds / 12)
    top = peak.stop()
    for s in sockets:
        s.close()
    return top, times


def spread(port):
    dripping = []
    for host in range(64):
        for _ in range(16):
            s = connect(port, f"127.0.1.{host + 1}")
            s.sendall(b"GET /head/1.png HTTP/1.1\r\n")
            dripping.append(s)
    time.sleep(0.5)
    ms, ok = head_time(port)
    alive = 0
    for s in dripping:
        s.setblocking(False)
        try:
            alive += 0 if s.recv(1) == b"" else 1
        except BlockingIOError:
            alive += 1
        except OSError:
            pass
        s.close()
    return ms, ok, alive


def main():
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (max(soft, min(hard, 8192)), hard))
    binary = sys.argv[1]
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 6.0
    with tempfile.TemporaryDirectory() as work:
        web = os.path.join(work, "web")
        os.mkdir(web)
        with open(os.path.join(web, "index.html"), "w") as page:
            page.write("<!doctype html>page")
        with open(os.path.join(web, "big.data"), "wb") as big:
            big.write(os.urandom(30 * 1000 * 1000))
        server = subprocess.Popen(
            [binary, "--port", "0", "--http-port", "0", "--https-port", "0", "--data-dir", work,
             "--db", ":memory:", "--web-root", web, "--quiet", "--bot-pool", "1"],
            stdout=subprocess.PIPE, text=True)
        try:
            line = server.stdout.readline()
            ports = dict(part.split("=") for part in line.split()[1:])
            http = int(ports["http"])
            idle = rss_kib(server.pid)
            top, sent = ping_flood(server.pid, http, seconds)
            print(f"idle: {idle / 1024:.1f} MiB")
            print(f"ping flood, 8 connections, {seconds:.0f} s: peak {top / 1024:.1f} MiB, "
                  f"{sent / (1 << 20):.1f} MiB of pings taken")
            time.sleep(1.0)
            top, times = big_file(server.pid, http, seconds)
            ordered = sorted(times)
            print(f"30 MB file, 48 stalled readers: peak {top / 1024:.1f} MiB; head picture "
                  f"median {ordered[len(ordered) // 2]:.1f} ms, slowest {ordered[-1]:.1f} ms "
                  f"({len(times)} tries)")
            time.sleep(1.0)
            ms, ok, alive = spread(http)
            print(f"spread: a real request beside 64 x 16 dripping heads: "
                  f"{'%.1f ms' % ms if ok else 'refused'}; {alive} drippers still open")
        finally:
            server.terminate()
            try:
                server.wait(10)
            except subprocess.TimeoutExpired:
                server.kill()
                server.wait()


if __name__ == "__main__":
    main()
