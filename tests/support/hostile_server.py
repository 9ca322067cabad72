#!/usr/bin/env python3
"""Broken and hostile online servers against the real `--connect --bot` client.

Each case runs one client against a small server of this script (or a proxy
in front of the real online server that alters its tick datagrams) and holds
the client to its bounds:

  join       a stage record trickled one line every 9 s at join
  midgame    the same record trickled after a "sync" in the middle of a game
  reconnect  the same record trickled to every reconnection attempt
  largest    a record at its bound, followed by more long lines
  forged     one tick datagram whose hash tick lies 2^31 - 1 ticks ahead
  silent     tick datagrams that stop carrying hashes

The cases run side by side; the whole takes about 40 s. With --report the
measured figures are printed as one JSON line.

    hostile_server.py --binary build/velmora-server [--cases join,largest] [--report]
"""
import argparse
import json
import os
import re
import select
import socket
import struct
import subprocess
import sys
import threading
import time

TRICKLE_EVERY = 9.0
# The client's limits and the room a busy machine may need beyond them.
GIVE_UP_JOIN = 40.0        # the record's 10 s, then a slow machine
GIVE_UP_RECONNECT = 90.0   # 30 s of reconnection and the attempt under way
PEAK_MIB = 150             # about 100 MiB measured
LARGEST_BYTES = 64 * 1024 * 1024
HASH_SILENCE = 10.0


def data_hash(binary):
    out = subprocess.run([binary, "--versions"], capture_output=True, text=True, check=True).stdout
    return re.search(r"data ([0-9a-f]{16})", out).group(1)


def small_record(hash_):
    return ["velmora-replay 1", "seed 7", "players 4", f"data {hash_}"]


class Client:
    """One `--connect --bot` client: its standard error lines with the time
    each arrived, its exit status and its own peak memory (the VmHWM last
    read before it ended: the resource usage of a child would count the
    forked copy of this script too)."""

    def __init__(self, binary, port, *extra):
        self.process = subprocess.Popen(
            [binary, "--connect", f"127.0.0.1:{port}", "--bot", *extra],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, errors="replace")
        self.lines = []
        self.out = ""
        self.status = None
        self.peak_kib = 0
        self.ended_at = None
        self._err = threading.Thread(target=self._read_err, daemon=True)
        self._err.start()
        self._waiter = threading.Thread(target=self._wait, daemon=True)
        self._waiter.start()
        threading.Thread(target=self._watch_memory, daemon=True).start()

    def _watch_memory(self):
        while self.status is None:
            try:
                with open(f"/proc/{self.process.pid}/status") as f:
                    for line in f:
                        if line.startswith("VmHWM:"):
                            self.peak_kib = max(self.peak_kib, int(line.split()[1]))
            except (OSError, ValueError):
                pass
            time.sleep(0.02)

    def _read_err(self):
        for line in self.process.stderr:
            self.lines.append((time.monotonic(), line.rstrip("\n")))

    def _wait(self):
        self.out = self.process.stdout.read()
        self.process.wait()
        self.ended_at = time.monotonic()
        self.status = self.process.returncode

    def wait_line(self, text, timeout):
        """The time the first standard error line holding `text` came, or None."""
        until = time.monotonic() + timeout
        while time.monotonic() < until:
            for at, line in list(self.lines):
                if text in line:
                    return at
            if self.status is not None:
                time.sleep(0.1)
                return next((at for at, line in self.lines if text in line), None)
            time.sleep(0.05)
        return None

    def wait_exit(self, timeout):
        self._waiter.join(timeout)
        return self.status is not None

    def stop(self):
        if self.status is None:
            self.process.terminate()
            self._waiter.join(10)
        self._err.join(5)

    def log(self):
        return "\n".join(line for _, line in self.lines)


class LineServer:
    """A TCP server that runs `serve(connection, number)` on each connection
    once its first line ("connect ...") has come."""

    def __init__(self, serve):
        self.listener = socket.create_server(("127.0.0.1", 0))
        self.port = self.listener.getsockname()[1]
        self.serve = serve
        self.stopping = threading.Event()
        self.connections = []
        threading.Thread(target=self._accept, daemon=True).start()

    def _accept(self):
        number = 0
        while not self.stopping.is_set():
            try:
                conn, _ = self.listener.accept()
            except OSError:
                return
            self.connections.append(conn)
            threading.Thread(target=self._one, args=(conn, number), daemon=True).start()
            number += 1

    def _one(self, conn, number):
        got = b""
        while b"connect" not in got or not got.endswith(b"\n"):
            chunk = conn.recv(4096)
            if not chunk:
                return
            got += chunk
        try:
            self.serve(conn, number)
        except OSError:
            pass

    def close(self):
        self.stopping.set()
        self.listener.close()
        for c in self.connections:
            try:
                c.close()
            except OSError:
                pass


def send_lines(conn, lines):
    conn.sendall("".join(line + "\n" for line in lines).encode())


def trickle(conn, stopping, started=None):
    """An endless record, one short line every 9 s."""
    send_lines(conn, ["sync 0 1000000"])
    if started is not None:
        started.append(time.monotonic())
    while not stopping.is_set():
        send_lines(conn, ["velmora-replay 1"])
        stopping.wait(TRICKLE_EVERY)


def case_join(binary, hash_):
    started = []
    server = LineServer(lambda conn, n: (send_lines(conn, ["welcome 0 1 4"]), trickle(conn, server.stopping, started)))
    client = Client(binary, server.port, "--ticks", "0")
    try:
        ended = client.wait_exit(150)
        took = client.ended_at - started[0] if ended and started else None
        ok = ended and client.status == 1 and "the stage was cut short" in client.log() and took < GIVE_UP_JOIN
        return ok, {"join_give_up_s": took}, client.log()
    finally:
        client.stop()
        server.close()


def case_midgame(binary, hash_):
    started = []

    def serve(conn, n):
        if n > 0:
            return send_lines(conn, ["refused the game is full"])
        send_lines(conn, ["welcome 0 1 4", "sync 0 4"] + small_record(hash_))
        time.sleep(0.5)
        trickle(conn, server.stopping, started)

    server = LineServer(serve)
    client = Client(binary, server.port, "--ticks", "100000")
    try:
        at = client.wait_line("cannot take the new stage: the stage was cut short", 150)
        took = at - started[0] if at and started else None
        return took is not None and took < GIVE_UP_JOIN, {"midgame_give_up_s": took}, client.log()
    finally:
        client.stop()
        server.close()


def case_reconnect(binary, hash_):
    dropped = []

    def serve(conn, n):
        if n == 0:
            send_lines(conn, ["welcome 0 1 4", "sync 0 4"] + small_record(hash_))
            time.sleep(1.0)
            dropped.append(time.monotonic())
            conn.shutdown(socket.SHUT_RDWR)
            return
        send_lines(conn, ["welcome 0 1 4"])
        trickle(conn, server.stopping)

    server = LineServer(serve)
    client = Client(binary, server.port, "--ticks", "100000")
    try:
        ended = client.wait_exit(180)
        took = client.ended_at - dropped[0] if ended and dropped else None
        ok = (ended and client.status == 1 and "the online game cannot be reached" in client.log()
              and took < GIVE_UP_RECONNECT)
        return ok, {"reconnect_give_up_s": took}, client.log()
    finally:
        client.stop()
        server.close()


def largest_record(hash_):
    """A record at its bound: 999,990 one-tick commands, then lines of blanks."""
    head = "".join(line + "\n" for line in small_record(hash_)).encode()
    ticks = b"ticks 1 0 0 0 0\n" * 999_990
    body = head + ticks
    blank = b" " * (1024 * 1024 - 1) + b"\n"
    lines = body.count(b"\n")
    room = LARGEST_BYTES - len(body)
    full, rest = divmod(room, len(blank))
    body += blank * full
    lines += full
    if rest:
        body += b" " * (rest - 1) + b"\n"
        lines += 1
    assert len(body) == LARGEST_BYTES
    return body, lines


def case_largest(binary, hash_):
    body, lines = largest_record(hash_)

    def serve(conn, n):
        conn.sendall(f"welcome 0 1 4\nsync 0 {lines}\n".encode())
        conn.sendall(body)
        # Then as many long lines as the client will hold beside the record.
        conn.sendall((b"x" * (1024 * 1024 - 1) + b"\n") * 64)
        server.stopping.wait(30)

    server = LineServer(serve)
    client = Client(binary, server.port, "--ticks", "0")
    try:
        ended = client.wait_exit(120)
        peak = client.peak_kib / 1024
        ok = ended and client.status == 0 and peak < PEAK_MIB
        return ok, {"largest_peak_mib": round(peak, 1), "largest_status": client.status}, client.log()
    finally:
        client.stop()
        server.close()


class DatagramProxy:
    """TCP and UDP on one port in front of the real online server. Every
    tick datagram from the server passes `alter(number, bytes)` on its way."""

    def __init__(self, server_port, alter):
        self.server_port = server_port
        self.alter = alter
        self.stopping = threading.Event()
        while True:
            self.tcp = socket.create_server(("127.0.0.1", 0))
            self.port = self.tcp.getsockname()[1]
            self.udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
            try:
                self.udp.bind(("127.0.0.1", self.port))
                break
            except OSError:
                self.tcp.close()
                self.udp.close()
        self.upstream = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.upstream.connect(("127.0.0.1", server_port))
        self.client_address = None
        self.sent = 0
        threading.Thread(target=self._accept, daemon=True).start()
        threading.Thread(target=self._datagrams, daemon=True).start()

    def _accept(self):
        while not self.stopping.is_set():
            try:
                down, _ = self.tcp.accept()
            except OSError:
                return
            up = socket.create_connection(("127.0.0.1", self.server_port))
            for a, b in ((down, up), (up, down)):
                threading.Thread(target=self._pipe, args=(a, b), daemon=True).start()

    @staticmethod
    def _pipe(a, b):
        try:
            while True:
                chunk = a.recv(65536)
                if not chunk:
                    break
                b.sendall(chunk)
        except OSError:
            pass
        for s in (a, b):
            try:
                s.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass

    def _datagrams(self):
        while not self.stopping.is_set():
            ready, _, _ = select.select([self.udp, self.upstream], [], [], 0.2)
            for s in ready:
                data, source = s.recvfrom(4096)
                if s is self.udp:
                    self.client_address = source
                    self.upstream.send(data)
                elif self.client_address is not None:
                    self.sent += 1
                    self.udp.sendto(self.alter(self.sent, data), self.client_address)

    def close(self):
        self.stopping.set()
        self.tcp.close()


def hash_tick_offset(datagram):
    count, players = datagram[15], datagram[16]
    return 17 + count * (1 + 2 * players) + 5


def forge_far_hash(number, data):
    """The 150th tick datagram says it hashed tick first - 1 + 2^31 - 1."""
    if number != 150 or len(data) < 34 or data[8] != 2:
        return data
    first = struct.unpack_from("<I", data, 11)[0]
    at = hash_tick_offset(data)
    forged = bytearray(data)
    struct.pack_into("<IQ", forged, at, (first - 1 + (1 << 31) - 1) & 0xFFFFFFFF, 0x5EED)
    return bytes(forged)


def strip_hashes(number, data):
    """From the 150th tick datagram on, no hash."""
    if number < 150 or len(data) < 34 or data[8] != 2:
        return data
    stripped = bytearray(data)
    struct.pack_into("<IQ", stripped, hash_tick_offset(data), 0, 0)
    return bytes(stripped)


def online_server(binary):
    server = subprocess.Popen([binary, "--online", "--port", "0", "--bind", "127.0.0.1", "--seed", "5",
                               "--players", "1", "--idle", "3"],
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    line = server.stdout.readline()
    if not line.startswith("LISTENING "):
        server.kill()
        raise RuntimeError("the online server did not start listening")
    return server, int(line.split()[1])


def with_proxy(binary, alter, ticks, exit_within):
    server, port = online_server(binary)
    proxy = DatagramProxy(port, alter)
    client = Client(binary, proxy.port, "--ticks", str(ticks))
    try:
        ended = client.wait_exit(exit_within)
        compared = re.search(r"hashes compared (\d+) desyncs (\d+)", client.out or "")
        return ended, client, (int(compared.group(1)), int(compared.group(2))) if compared else None
    finally:
        client.stop()
        proxy.close()
        server.terminate()
        server.wait(10)


def case_forged(binary, hash_):
    ended, client, compared = with_proxy(binary, forge_far_hash, 1200, 120)
    ok = ended and client.status == 0 and compared is not None and compared[0] >= 10 and compared[1] == 0
    return ok, {"forged_hashes_compared": compared[0] if compared else None}, client.log() + "\n" + client.out


def case_silent(binary, hash_):
    ended, client, compared = with_proxy(binary, strip_hashes, 100000, 120)
    said = client.wait_line("the server sent no state hash to compare for 10 s", 1)
    took = said - client.lines[0][0] if said and client.lines else None
    ok = ended and client.status == 1 and said is not None
    return ok, {"silent_status": client.status, "silent_after_s": took}, client.log()


CASES = {
    "join": case_join,
    "midgame": case_midgame,
    "reconnect": case_reconnect,
    "largest": case_largest,
    "forged": case_forged,
    "silent": case_silent,
}


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--binary", required=True)
    parser.add_argument("--cases", default=",".join(CASES))
    parser.add_argument("--report", action="store_true")
    args = parser.parse_args()
    hash_ = data_hash(args.binary)
    results = {}

    def run(name):
        try:
            results[name] = CASES[name](args.binary, hash_)
        except Exception as e:  # a broken case fails, the others still run
            results[name] = (False, {}, f"{type(e).__name__}: {e}")

    threads = [threading.Thread(target=run, args=(name,)) for name in args.cases.split(",")]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    figures = {}
    failed = []
    for name in args.cases.split(","):
        ok, measured, log = results[name]
        figures.update(measured)
        print(f"{'ok  ' if ok else 'FAIL'} {name} {json.dumps(measured)}")
        if not ok:
            failed.append(name)
            print("  " + log.replace("\n", "\n  ")[-3000:])
    if args.report:
        print(json.dumps(figures))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
