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

The cases run side by side; the whole takes about 40 s.

    hostile_server.py --binary build/velmora-server [--cases join,largest]
"""
import argparse
import itertools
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
WELCOME = "welcome 0 1 4"


def data_hash(binary):
    out = subprocess.run([binary, "--versions"], capture_output=True, text=True, check=True).stdout
    return re.search(r"data ([0-9a-f]{16})", out).group(1)


def small_record(hash_):
    return ["velmora-replay 1", "seed 7", "players 4", f"data {hash_}"]


def daemon(target, *args):
    threading.Thread(target=target, args=args, daemon=True).start()


class Client:
    """One `--connect --bot` client: its standard error lines with the time
    each arrived, its standard output, and its own peak memory (the VmHWM last
    read before it ended: the resource usage of a child would count the
    forked copy of this script too)."""

    def __init__(self, binary, port, ticks, at_end):
        self.process = subprocess.Popen(
            [binary, "--connect", f"127.0.0.1:{port}", "--bot", "--ticks", str(ticks)],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, errors="replace")
        self.lines, self.out, self.peak_kib = [], [], 0
        self.readers = [threading.Thread(target=self._read_err, daemon=True),
                        threading.Thread(target=lambda: self.out.append(self.process.stdout.read()), daemon=True)]
        for t in self.readers:
            t.start()
        daemon(self._watch_memory)
        at_end.append(self.process.kill)

    def _watch_memory(self):
        while self.process.poll() is None:
            try:
                with open(f"/proc/{self.process.pid}/status") as f:
                    hwm = next(line for line in f if line.startswith("VmHWM:"))
                self.peak_kib = max(self.peak_kib, int(hwm.split()[1]))
            except (OSError, ValueError, StopIteration):
                pass
            time.sleep(0.02)

    def _read_err(self):
        for line in self.process.stderr:
            self.lines.append((time.monotonic(), line.rstrip("\n")))

    def wait_exit(self, timeout):
        """The time the client ended, or None."""
        try:
            self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            return None
        ended = time.monotonic()
        for t in self.readers:
            t.join(5)
        return ended

    def wait_line(self, text, timeout):
        """The time the first standard error line holding `text` came, or None."""
        until = time.monotonic() + timeout
        while time.monotonic() < until and self.process.poll() is None:
            time.sleep(0.05)
            if text in self.log():
                break
        time.sleep(0.1)  # the last lines of a client that ended
        return next((at for at, line in list(self.lines) if text in line), None)

    def log(self):
        return "\n".join(line for _, line in list(self.lines))


class Server:
    """TCP on an ephemeral port (with `udp`, UDP on the same one); each
    connection goes to `serve(connection, number, stopping)` on a thread."""

    def __init__(self, serve, at_end, udp=False):
        self.stopping = threading.Event()
        self.connections = []
        while True:
            self.tcp = socket.create_server(("127.0.0.1", 0))
            self.port = self.tcp.getsockname()[1]
            if not udp:
                break
            self.udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
            try:
                self.udp.bind(("127.0.0.1", self.port))
                break
            except OSError:
                self.tcp.close()
                self.udp.close()
        daemon(self._accept, serve)
        at_end.append(self.close)

    def _accept(self, serve):
        for number in itertools.count():
            try:
                conn, _ = self.tcp.accept()
            except OSError:
                return
            self.connections.append(conn)
            daemon(quietly, serve, conn, number, self.stopping)

    def close(self):
        self.stopping.set()
        self.tcp.close()
        for c in self.connections:
            quietly(c.shutdown, socket.SHUT_RDWR)


def quietly(f, *args):
    try:
        f(*args)
    except OSError:
        pass


def line_server(serve, at_end):
    """A server that serves each connection once its "connect" line has come."""
    def after_connect(conn, number, stopping):
        got = b""
        while b"connect" not in got or not got.endswith(b"\n"):
            chunk = conn.recv(4096)
            if not chunk:
                return
            got += chunk
        serve(conn, number, stopping)
    return Server(after_connect, at_end)


def send_lines(conn, lines):
    conn.sendall("".join(line + "\n" for line in lines).encode())


def play(conn, steps, hash_, stopping, began):
    """Plays `steps` to a connection: lines, pauses in seconds, a small
    "<stage>", a "<drop>" of the connection, or a "<trickle>": an endless
    record, one short line every 9 s. The last two mark their time in `began`."""
    for step in steps:
        if isinstance(step, float):
            time.sleep(step)
        elif step == "<stage>":
            send_lines(conn, ["sync 0 4"] + small_record(hash_))
        elif step == "<drop>":
            began.append(time.monotonic())
            conn.shutdown(socket.SHUT_RDWR)
        elif step == "<trickle>":
            send_lines(conn, ["sync 0 1000000"])
            began.append(time.monotonic())
            while not stopping.is_set():
                send_lines(conn, ["velmora-replay 1"])
                stopping.wait(TRICKLE_EVERY)
        else:
            send_lines(conn, [step])


def trickle_case(first, later, ticks, says, status, bound):
    """The first connection is played `first`, the later ones `later`; the
    client `says` it gave up within `bound` s of the first mark, and ends
    with `status` (None: it plays on)."""
    def case(binary, hash_, at_end):
        began = []
        server = line_server(lambda conn, n, stop: play(conn, later if n else first, hash_, stop, began), at_end)
        client = Client(binary, server.port, ticks, at_end)
        said = client.wait_line(says, 180)
        took = said - began[0] if said and began else None
        ended = status is None or client.wait_exit(10) and client.process.returncode == status
        return took is not None and took < bound and ended, f"gave up after {took} s", client
    return case


def largest_record(hash_):
    """A record at its bound: 999,990 one-tick commands, then lines of blanks."""
    body = "".join(line + "\n" for line in small_record(hash_)).encode() + b"ticks 1 0 0 0 0\n" * 999_990
    full, rest = divmod(LARGEST_BYTES - len(body), 1024 * 1024)
    body += (b" " * (1024 * 1024 - 1) + b"\n") * full + (b" " * (rest - 1) + b"\n" if rest else b"")
    assert len(body) == LARGEST_BYTES
    return body, body.count(b"\n")


def case_largest(binary, hash_, at_end):
    body, lines = largest_record(hash_)

    def serve(conn, n, stop):
        conn.sendall(f"{WELCOME}\nsync 0 {lines}\n".encode() + body)
        # Then as many long lines as the client will hold beside the record.
        conn.sendall((b"x" * (1024 * 1024 - 1) + b"\n") * 64)
        stop.wait(30)

    client = Client(binary, line_server(serve, at_end).port, 0, at_end)
    ended = client.wait_exit(120)
    peak = client.peak_kib / 1024
    return ended and client.process.returncode == 0 and peak < PEAK_MIB, f"peak {peak:.1f} MiB", client


def relay(front, server_port, alter):
    """Datagrams from the client go up unchanged; every tick datagram from
    the server passes `alter(number, bytes)` on its way down."""
    upstream = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    upstream.connect(("127.0.0.1", server_port))
    client, sent = None, 0
    while not front.stopping.is_set():
        for s in select.select([front.udp, upstream], [], [], 0.2)[0]:
            data, source = s.recvfrom(4096)
            if s is front.udp:
                client = source
                upstream.send(data)
            elif client is not None:
                sent += 1
                front.udp.sendto(alter(sent, data), client)


def pipe(a, b):
    while chunk := a.recv(65536):
        b.sendall(chunk)
    for s in (a, b):
        quietly(s.shutdown, socket.SHUT_RDWR)


def proxy(server_port, alter, at_end):
    """TCP and UDP on one port in front of the real online server."""
    def join(down, n, stop):
        up = socket.create_connection(("127.0.0.1", server_port))
        daemon(quietly, pipe, up, down)
        pipe(down, up)
    front = Server(join, at_end, udp=True)
    daemon(relay, front, server_port, alter)
    return front


def proxy_case(number_ok, hash_at, ticks, status, says):
    """Through a proxy in front of the real online server, the tick datagrams
    whose number passes `number_ok` carry the hash `hash_at(first tick)`;
    the client ends with `status` and its output `says` (a pattern)."""
    def alter(number, data):
        if not number_ok(number) or len(data) < 34 or data[8] != 2:
            return data
        count, players, first = data[15], data[16], struct.unpack_from("<I", data, 11)[0]
        forged = bytearray(data)
        struct.pack_into("<IQ", forged, 17 + count * (1 + 2 * players) + 5, *hash_at(first))
        return bytes(forged)

    def case(binary, hash_, at_end):
        server = subprocess.Popen([binary, "--online", "--port", "0", "--bind", "127.0.0.1", "--seed", "5",
                                   "--players", "1", "--idle", "3"],
                                  stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        at_end.append(server.kill)
        line = server.stdout.readline()
        if not line.startswith("LISTENING "):
            raise RuntimeError("the online server did not start listening")
        client = Client(binary, proxy(int(line.split()[1]), alter, at_end).port, ticks, at_end)
        ended = client.wait_exit(120)
        said = re.search(says, client.log() + "".join(client.out))
        return ended and client.process.returncode == status and said, said and said[0], client
    return case


CASES = {"join": trickle_case([WELCOME, "<trickle>"], [WELCOME, "<trickle>"], 0, "the stage was cut short", 1,
                              GIVE_UP_JOIN),
         "midgame": trickle_case([WELCOME, "<stage>", 0.5, "<trickle>"], ["refused the game is full"], 100000,
                                 "cannot take the new stage: the stage was cut short", None, GIVE_UP_JOIN),
         "reconnect": trickle_case([WELCOME, "<stage>", 1.0, "<drop>"], [WELCOME, "<trickle>"], 100000,
                                   "the online game cannot be reached", 1, GIVE_UP_RECONNECT),
         "largest": case_largest,
         # The 150th tick datagram says it hashed tick first - 1 + 2^31 - 1.
         "forged": proxy_case(lambda n: n == 150, lambda first: ((first - 1 + (1 << 31) - 1) & 0xFFFFFFFF, 0x5EED),
                              1200, 0, r"hashes compared [1-9]\d+ desyncs 0\b"),
         # From the 150th tick datagram on, no hash.
         "silent": proxy_case(lambda n: n >= 150, lambda first: (0, 0), 100000, 1,
                              "the server sent no state hash to compare for 10 s")}


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--binary", required=True)
    parser.add_argument("--cases", default=",".join(CASES))
    args = parser.parse_args()
    hash_ = data_hash(args.binary)
    names = args.cases.split(",")
    results = {}

    def run(name):
        at_end = []
        try:
            ok, figure, client = CASES[name](args.binary, hash_, at_end)
            results[name] = (ok, f"{figure}\n{client.log()}\n{''.join(client.out)}")
        except Exception as e:  # a broken case fails, the others still run
            results[name] = (False, f"{type(e).__name__}: {e}")
        for end in reversed(at_end):
            quietly(end)

    threads = [threading.Thread(target=run, args=(name,)) for name in names]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    for name in names:
        ok, log = results[name]
        print(f"{'ok  ' if ok else 'FAIL'} {name} {log.splitlines()[0]}")
        if not ok:
            print("  " + log.replace("\n", "\n  ")[-3000:])
    return 0 if all(ok for ok, _ in results.values()) else 1


if __name__ == "__main__":
    sys.exit(main())
