#!/usr/bin/env python3
"""Scripted loopback HTTP server for the opener's tests and benchmark.

Listens on 127.0.0.1 only. Every answer is chosen by the request's query, so one server
serves all cases of a test run (see README.md in this folder):

  status=N        status code (default 200)
  size=N          body of N bytes of a fixed pattern ("0123456789abcdef" repeated)
  body=TEXT       literal body (takes precedence over size)
  cl=0            no Content-Length: the body ends when the connection closes
  cl_value=N      send this Content-Length whatever the body is
  chunk=N         write the body in pieces of N bytes (default 65536)
  delay_ms=N      sleep N ms before each piece (slow bodies)
  drop_after=N    send N body bytes, then drop the connection (Content-Length stays the full size)
  stall_after=N   send N body bytes, then hold the connection without sending for stall_ms
  stall_ms=N      how long stall_after holds (default 60000)
  wait_ms=N       answer nothing (not even the status line) for N ms
  te=chunked      chunked transfer coding, one chunk per piece (no Content-Length)
  last_chunk=0    with te=chunked: close after the data without the terminating 0-size chunk
  reset_after=N   send N body bytes (inside a chunk with te=chunked), then reset (RST)
  auth=1          401 with a Basic challenge unless an Authorization header came
  proxy_auth=1    407 with a Basic proxy challenge unless a Proxy-Authorization header came
  header=K:V      extra response header (may repeat)
  loop=1          a Location header naming this same address (a redirect loop with status=3xx)

Other paths:
  /files/NAME     serves NAME from --root; a Range header "bytes=N-" gives 206 with the rest
  /__control/stop answers 200, then the server exits

With --tls-cert and --tls-key it speaks HTTPS with that certificate instead.

Every request is appended to --log-file as one JSON line {method, path, headers, body}.
The server exits by itself after --idle-exit seconds without a request.
"""
import argparse
import json
import os
import signal
import socket
import struct
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

PATTERN = b"0123456789abcdef" * 4096  # 64 KiB

def pattern_bytes(start, count):
    out = bytearray()
    pos = start % len(PATTERN)
    while count > 0:
        piece = PATTERN[pos:pos + count]
        out += piece
        count -= len(piece)
        pos = 0
    return bytes(out)


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "OpenerTestServer/1.0"

    def log_message(self, fmt, *args):  # quiet
        pass

    def _record(self, body):
        self.server.touch()
        entry = {"method": self.command, "path": self.path,
                 "headers": {k: v for k, v in self.headers.items()},
                 "body": body.decode("latin-1")}
        with self.server.log_lock:
            if self.server.log_file:
                with open(self.server.log_file, "a", encoding="utf-8") as f:
                    f.write(json.dumps(entry) + "\n")

    def _read_body(self):
        length = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(length) if length > 0 else b""

    def do_GET(self):
        self._handle(self._read_body())

    def do_POST(self):
        self._handle(self._read_body())

    def do_HEAD(self):
        self._handle(b"", head=True)

    def _send_body(self, total, source, chunk, delay_ms, drop_after, stall_after=None, stall_ms=0,
                   chunked=False, last_chunk=True, reset_after=None):
        sent = 0
        while sent < total:
            if delay_ms:
                time.sleep(delay_ms / 1000.0)
            if stall_after is not None and sent >= stall_after:
                self.wfile.flush()
                time.sleep(stall_ms / 1000.0)
                stall_after = None
            n = min(chunk, total - sent)
            if stall_after is not None and sent < stall_after:
                n = min(n, stall_after - sent)
            data = source(sent, n)
            # With te=chunked each piece is one chunk, so a cut inside a piece is inside its chunk.
            head, tail = (b"%x\r\n" % n, b"\r\n") if chunked else (b"", b"")
            if drop_after is not None and sent + n > drop_after:
                self.wfile.write(head + data[:drop_after - sent])
                self.wfile.flush()
                self._drop()
                return
            if reset_after is not None and sent + n > reset_after:
                self.wfile.write(head + data[:reset_after - sent])
                self.wfile.flush()
                self._reset()
                return
            self.wfile.write(head + data + tail)
            sent += n
        if chunked and last_chunk:
            self.wfile.write(b"0\r\n\r\n")
        self.wfile.flush()
        if chunked and not last_chunk:
            self._drop()

    def _reset(self):
        self.close_connection = True
        self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        self.connection.close()

    def _drop(self):
        self.close_connection = True
        try:
            # An orderly close (FIN): the client gets every byte sent, then the early end.
            self.connection.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass

    def _handle(self, body, head=False):
        self._record(body)
        url = urllib.parse.urlsplit(self.path)
        q = urllib.parse.parse_qs(url.query, keep_blank_values=True)
        one = lambda k, d=None: q[k][-1] if k in q else d

        if url.path == "/__control/stop":
            self._plain(200, b"bye")
            threading.Thread(target=self.server.stop, daemon=True).start()
            return
        if url.path.startswith("/files/"):
            self._serve_file(urllib.parse.unquote(url.path[len("/files/"):]), head)
            return

        if one("wait_ms") is not None:
            time.sleep(int(one("wait_ms")) / 1000.0)
        status = int(one("status", "200"))
        extra = [h.split(":", 1) for h in q.get("header", []) if ":" in h]
        if one("loop") == "1":
            extra.append(["Location", self.path])
        if one("auth") == "1" and "Authorization" not in self.headers:
            status = 401
            extra.append(["WWW-Authenticate", 'Basic realm="test"'])
        if one("proxy_auth") == "1" and "Proxy-Authorization" not in self.headers:
            status = 407
            extra.append(["Proxy-Authenticate", 'Basic realm="test-proxy"'])

        if one("body") is not None:
            literal = one("body").encode("latin-1")
            total = len(literal)
            source = lambda start, n: literal[start:start + n]
        else:
            total = int(one("size", "0"))
            source = pattern_bytes
        chunk = max(1, int(one("chunk", "65536")))
        delay_ms = int(one("delay_ms", "0"))
        drop_after = int(one("drop_after")) if one("drop_after") is not None else None
        stall_after = int(one("stall_after")) if one("stall_after") is not None else None
        stall_ms = int(one("stall_ms", "60000"))
        chunked = one("te") == "chunked"
        last_chunk = one("last_chunk", "1") != "0"
        reset_after = int(one("reset_after")) if one("reset_after") is not None else None
        with_length = one("cl", "1") != "0" and not chunked

        self.send_response(status)
        self.send_header("Content-Type", "application/octet-stream")
        for k, v in extra:
            self.send_header(k.strip(), v.strip())
        if one("cl_value") is not None:
            self.send_header("Content-Length", one("cl_value"))
        elif with_length:
            self.send_header("Content-Length", str(total))
        if chunked:
            self.send_header("Transfer-Encoding", "chunked")
        if (not with_length and not chunked) or drop_after is not None or not last_chunk:
            self.send_header("Connection", "close")
            self.close_connection = True
        self.end_headers()
        if not head:
            try:
                self._send_body(total, source, chunk, delay_ms, drop_after, stall_after, stall_ms,
                                chunked, last_chunk, reset_after)
            except (BrokenPipeError, ConnectionResetError):
                self.close_connection = True

    def _plain(self, status, data):
        self.send_response(status)
        self.send_header("Content-Type", "text/plain")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def _serve_file(self, name, head):
        root = self.server.root
        path = os.path.realpath(os.path.join(root or "/nonexistent", name))
        if not root or not path.startswith(os.path.realpath(root) + os.sep) or not os.path.isfile(path):
            self._plain(404, b"not found")
            return
        size = os.path.getsize(path)
        start = 0
        rng = self.headers.get("Range", "")
        if rng.startswith("bytes=") and rng[6:].split("-")[0].isdigit():
            start = min(int(rng[6:].split("-")[0]), size)
        self.send_response(206 if rng else 200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(size - start))
        if rng:
            self.send_header("Content-Range", "bytes %d-%d/%d" % (start, max(size - 1, start), size))
        self.end_headers()
        if head:
            return
        with open(path, "rb") as f:
            f.seek(start)
            while True:
                data = f.read(1 << 20)
                if not data:
                    break
                self.wfile.write(data)


class Server(ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, args):
        super().__init__(("127.0.0.1", args.port), Handler)
        self.root = args.root
        self.log_file = args.log_file
        self.log_lock = threading.Lock()
        self.last = time.monotonic()
        self.args = args

    def touch(self):
        self.last = time.monotonic()

    def stop(self):
        self.shutdown()


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--port", type=int, default=0)
    p.add_argument("--port-file")
    p.add_argument("--pid-file")
    p.add_argument("--log-file")
    p.add_argument("--root")
    p.add_argument("--idle-exit", type=float, default=600.0)
    p.add_argument("--tls-cert")
    p.add_argument("--tls-key")
    args = p.parse_args()

    server = Server(args)
    if args.tls_cert:
        import ssl
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.tls_cert, args.tls_key)
        server.socket = context.wrap_socket(server.socket, server_side=True)
    port = server.server_address[1]
    if args.pid_file:
        with open(args.pid_file, "w") as f:
            f.write(str(os.getpid()))
    if args.port_file:
        tmp = args.port_file + ".tmp"
        with open(tmp, "w") as f:
            f.write("%d\n" % port)
        os.replace(tmp, args.port_file)
    else:
        print(port, flush=True)

    def idle_watch():
        while True:
            time.sleep(1.0)
            if time.monotonic() - server.last > args.idle_exit:
                server.shutdown()
                return
    threading.Thread(target=idle_watch, daemon=True).start()
    signal.signal(signal.SIGTERM, lambda *a: threading.Thread(target=server.shutdown, daemon=True).start())
    try:
        server.serve_forever(poll_interval=0.2)
    finally:
        server.server_close()
        for f in (args.port_file, args.pid_file):
            if f and os.path.exists(f):
                os.remove(f)


if __name__ == "__main__":
    sys.exit(main())
