#!/usr/bin/env python3
"""Loopback HTTP proxy for the opener's tests, as a corporate network puts one in the way.

Listens on 127.0.0.1 only and reaches 127.0.0.1 only: every host name a client asks for is
connected to on loopback at the port it names, so test host names (meet.test and the like) work
without any name service. It speaks what WinINet asks of a proxy:

  CONNECT host:port HTTP/1.1      answers 200 and tunnels the bytes both ways (https)
  GET http://host:port/path ...   forwards the request in origin form with "Connection: close"
                                  and relays the answer byte for byte until the server closes;
                                  an answer the server cuts or resets is cut or reset here too

--tunnel-idle-ms N ends a tunnel that moved nothing for N ms, so that https requests, too, each
come on a connection of their own. --auth USER:PASSWORD asks for Basic credentials first: a request without the right
Proxy-Authorization gets 407 with a Basic challenge, on a connection that stays open for the
next try, as WinINet's credential round expects.

Each request is appended to --log-file as one JSON line {method, target, host, port, auth}.
Ends on SIGTERM, on GET http://proxy.control/stop, or after --idle-exit seconds without a request.
"""
import argparse
import base64
import json
import os
import signal
import socket
import struct
import sys
import threading
import time
import urllib.parse


class Proxy:
    def __init__(self, args):
        self.args = args
        self.log_lock = threading.Lock()
        self.last = time.monotonic()
        self.stopping = threading.Event()
        self.listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.listener.bind(("127.0.0.1", args.port))
        self.listener.listen(64)
        self.listener.settimeout(0.2)
        expected = base64.b64encode(args.auth.encode("latin-1")).decode() if args.auth else None
        self.expected_auth = "Basic " + expected if expected else None

    def record(self, entry):
        self.last = time.monotonic()
        with self.log_lock:
            if self.args.log_file:
                with open(self.args.log_file, "a", encoding="utf-8") as f:
                    f.write(json.dumps(entry) + "\n")

    def serve(self):
        while not self.stopping.is_set():
            try:
                client, _ = self.listener.accept()
            except socket.timeout:
                continue
            except OSError:
                break
            threading.Thread(target=self.handle, args=(client,), daemon=True).start()
        self.listener.close()


def read_head(sock, pending):
    """Reads up to the end of a message head; returns (head bytes, bytes after it) or (None, ...)."""
    data = pending
    while b"\r\n\r\n" not in data:
        try:
            more = sock.recv(65536)
        except OSError:
            return None, b""
        if not more:
            return None, b""
        data += more
        if len(data) > 1 << 20:
            return None, b""
    end = data.index(b"\r\n\r\n") + 4
    return data[:end], data[end:]


def parse_head(head):
    lines = head.decode("latin-1").split("\r\n")
    parts = lines[0].split(" ")
    headers = []
    for line in lines[1:]:
        if ":" in line:
            k, v = line.split(":", 1)
            headers.append((k.strip(), v.strip()))
    return parts, headers


def header(headers, name):
    for k, v in headers:
        if k.lower() == name.lower():
            return v
    return None


def reset(sock):
    """Closes with a reset (RST), as a server that resets does."""
    try:
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    except OSError:
        pass
    sock.close()


def pump(src, dst, done):
    """Copies src to dst until src ends; mirrors an orderly end or a reset onto dst."""
    how = "close"
    try:
        while True:
            data = src.recv(65536)
            if not data:
                break
            dst.sendall(data)
    except ConnectionResetError:
        how = "reset"
    except OSError:
        how = "error"
    try:
        if how == "close":
            dst.shutdown(socket.SHUT_WR)
    except OSError:
        pass
    done.append(how)
    return how


def send_plain(sock, status, reason, extra=b"", body=b"", close=False):
    head = ("HTTP/1.1 %d %s\r\nContent-Length: %d\r\n" % (status, reason, len(body))).encode() + extra
    if close:
        head += b"Connection: close\r\n"
    sock.sendall(head + b"\r\n" + body)


def body_length(headers):
    value = header(headers, "Content-Length")
    return int(value) if value and value.isdigit() else 0


def handle_connection(proxy, client):
    pending = b""
    while True:
        head, pending = read_head(client, pending)
        if head is None:
            client.close()
            return
        parts, headers = parse_head(head)
        if len(parts) < 3:
            client.close()
            return
        method, target = parts[0], parts[1]
        # The request's own body (a POST) travels with it; it is read before anything is answered.
        need = body_length(headers)
        while len(pending) < need:
            more = client.recv(65536)
            if not more:
                client.close()
                return
            pending += more
        body, pending = pending[:need], pending[need:]
        auth = header(headers, "Proxy-Authorization")
        if method == "CONNECT":
            host, _, port = target.rpartition(":")
        else:
            url = urllib.parse.urlsplit(target)
            host, port = url.hostname or "", str(url.port or (443 if url.scheme == "https" else 80))
        proxy.record({"method": method, "target": target, "host": host, "port": int(port or 0),
                      "auth": auth is not None})
        if host == "proxy.control":
            send_plain(client, 200, "OK", body=b"bye", close=True)
            client.close()
            proxy.stopping.set()
            return
        if proxy.expected_auth and auth != proxy.expected_auth:
            send_plain(client, 407, "Proxy Authentication Required",
                       b'Proxy-Authenticate: Basic realm="test-proxy"\r\nContent-Type: text/plain\r\n',
                       b"proxy credentials needed")
            continue
        try:
            upstream = socket.create_connection(("127.0.0.1", int(port)), timeout=10)
            upstream.settimeout(None)
        except (OSError, ValueError):
            send_plain(client, 502, "Bad Gateway", body=b"no such server", close=True)
            client.close()
            return
        if method == "CONNECT":
            client.sendall(b"HTTP/1.1 200 Connection established\r\n\r\n")
            if pending:
                upstream.sendall(pending)
            tunnel(client, upstream, proxy.args.tunnel_idle_ms)
            return
        path = urllib.parse.urlunsplit(("", "", url.path or "/", url.query, ""))
        kept = [(k, v) for k, v in headers
                if k.lower() not in ("proxy-authorization", "proxy-connection", "connection", "keep-alive")]
        out = "%s %s %s\r\n" % (method, path, parts[2])
        out += "".join("%s: %s\r\n" % kv for kv in kept) + "Connection: close\r\n\r\n"
        upstream.sendall(out.encode("latin-1") + body)
        # One exchange per client connection: the answer is relayed as the server sends it,
        # with its own framing, and the client connection ends as the server's does.
        relay_answer(client, upstream)
        return


def relay_answer(client, upstream):
    head, rest = read_head(upstream, b"")
    if head is None:
        reset(client)
        upstream.close()
        return
    parts, headers = parse_head(head)
    lines = [head.decode("latin-1").split("\r\n")[0]]
    lines += ["%s: %s" % kv for kv in headers
              if kv[0].lower() not in ("connection", "keep-alive", "proxy-connection")]
    try:
        client.sendall(("\r\n".join(lines) + "\r\nConnection: close\r\n\r\n").encode("latin-1") + rest)
    except OSError:
        upstream.close()
        client.close()
        return
    done = []
    how = pump(upstream, client, done)
    upstream.close()
    if how == "reset":
        reset(client)
    else:
        client.close()


def tunnel(client, upstream, idle_ms):
    """Copies both ways until either side ends, or until nothing moved for idle_ms (when set),
    as a proxy ends an idle tunnel: the client's next request then opens a new one."""
    import select
    timeout = idle_ms / 1000.0 if idle_ms else None
    peers = {client: upstream, upstream: client}
    try:
        while True:
            ready, _, _ = select.select(list(peers), [], [], timeout)
            if not ready:
                break  # idle
            for sock in ready:
                data = sock.recv(65536)
                if not data:
                    raise EOFError
                peers[sock].sendall(data)
    except (EOFError, OSError):
        pass
    for s in (client, upstream):
        try:
            s.close()
        except OSError:
            pass


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--port", type=int, default=0)
    p.add_argument("--port-file")
    p.add_argument("--pid-file")
    p.add_argument("--log-file")
    p.add_argument("--auth", help="USER:PASSWORD for Basic proxy authentication")
    p.add_argument("--idle-exit", type=float, default=600.0)
    p.add_argument("--tunnel-idle-ms", type=int, default=0,
                   help="end a CONNECT tunnel after this long without a byte (0: never)")
    args = p.parse_args()

    proxy = Proxy(args)
    Proxy.handle = lambda self, client: handle_connection(self, client)
    port = proxy.listener.getsockname()[1]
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
        while not proxy.stopping.is_set():
            time.sleep(1.0)
            if time.monotonic() - proxy.last > args.idle_exit:
                proxy.stopping.set()
    threading.Thread(target=idle_watch, daemon=True).start()
    signal.signal(signal.SIGTERM, lambda *a: proxy.stopping.set())
    try:
        proxy.serve()
    finally:
        for f in (args.port_file, args.pid_file):
            if f:
                try:
                    os.remove(f)
                except OSError:
                    pass


if __name__ == "__main__":
    main()
