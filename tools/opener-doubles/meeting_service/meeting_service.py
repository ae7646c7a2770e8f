#!/usr/bin/env python3
"""Loopback double of the meeting service for the opener's tests and demos.

Answers POST .../conf/launch with a signed answer
    header=<enc>&payload=<enc>&signature=<enc>&wc=<enc>
where the header lists domain, path and the installer addresses, and the
signature is RSASSA-PKCS1-v1_5 / SHA-256 over "header.payload" made with a
test private key (openssl does the signing). Files under --files are served
at /files/<name>. Failure modes are chosen with --fail or at run time with
POST /_control. Every request is recorded; GET /_requests lists them.

Only the Python standard library and the openssl command are used.
"""

import argparse
import base64
import copy
import http.server
import os
import ssl
import subprocess
import sys
import threading
import time
import urllib.parse

FAIL_MODES = {
    "launch-404": "conf/launch answers 404",
    "launch-empty": "conf/launch answers 200 with an empty body",
    "slow-launch": "conf/launch answers after three seconds",
    "stall-launch": "conf/launch answers nothing until a reset or the end of the double",
    "bad-signature": "the signature does not match the signed text",
    "unknown-domain": "the header names a domain outside every key class",
    "no-vcred": "the header has no vcred= address",
    "installer-404": "the installer program answers 404",
    "package-404": "the installer package answers 404",
    "runtime-404": "the runtime package answers 404",
    "slow-download": "files are sent at --slow-rate bytes per second",
    "drop-download": "files are cut off after half of their bytes",
    "stall-download": "files stop after half of their bytes, the connection held open, "
                      "until a reset or the end of the double",
}

# Longest hold of the stall modes.
STALL_LIMIT_S = 120

def flag(value):
    return value not in ("", "0", "false", "no")


def text_or_none(value):
    return value if value else None


# Settings that POST /_control may change at run time, with their parsers.
SETTINGS = {
    "domain": str,
    "path": str,
    "key": str,
    "payload": text_or_none,
    "no_payload": flag,
    "wc": text_or_none,
    "files": text_or_none,
    "with_x64": flag,
    "with_arm64": flag,
    "unknown_domain": str,
    "slow_rate": int,
}

FILE_FAILS = {
    "Installer.exe": "installer-404",
    "Quon.msi": "package-404",
    "vcredist_x86.exe": "runtime-404",
}


def enc(text):
    """Percent-encodes every byte outside the unreserved set."""
    return urllib.parse.quote(text, safe="-._~")


class Failures:
    """Failure modes, each with a remaining count (None: unlimited)."""

    def __init__(self):
        self._lock = threading.Lock()
        self._modes = {}

    def set(self, rule):
        mode, _, count = rule.partition(":")
        if mode not in FAIL_MODES:
            raise ValueError("unknown failure mode: " + mode)
        with self._lock:
            self._modes[mode] = int(count) if count else None

    def clear(self):
        with self._lock:
            self._modes.clear()

    def take(self, mode):
        """True when `mode` applies now; uses up one of its count."""
        with self._lock:
            if mode not in self._modes:
                return False
            left = self._modes[mode]
            if left is not None:
                if left <= 1:
                    del self._modes[mode]
                else:
                    self._modes[mode] = left - 1
            return True

    def active(self, mode):
        with self._lock:
            return mode in self._modes

    def describe(self):
        with self._lock:
            return ",".join(
                m if c is None else "%s:%d" % (m, c) for m, c in sorted(self._modes.items()))


class Service:
    def __init__(self, args):
        self.args = args
        self.config = copy.copy(args)
        self.failures = Failures()
        for rule in args.fail:
            self.failures.set(rule)
        self.requests = []
        self.requests_lock = threading.Lock()
        self.port = 0
        self.server = None
        self.last_request = time.monotonic()
        # Set by a reset and by the end of the double: lets held answers go on.
        self.release = threading.Event()

    def hold(self):
        """Holds a stalled answer until a reset, the double's end or the stall limit."""
        self.release.wait(STALL_LIMIT_S)

    def public_base(self):
        scheme = "https" if self.args.tls_cert else "http"
        return "%s://%s:%d/" % (scheme, self.args.public_host, self.port)

    def file_url(self, name):
        return self.public_base() + "files/" + name

    def header_text(self):
        a = self.config
        domain = a.unknown_domain if self.failures.take("unknown-domain") else a.domain
        pairs = [("domain", domain), ("path", a.path)]
        pairs.append(("wiexe", self.file_url("Installer.exe")))
        pairs.append(("wimsi", self.file_url("Quon.msi")))
        if not self.failures.take("no-vcred"):
            pairs.append(("vcred", self.file_url("vcredist_x86.exe")))
        if a.with_x64:
            pairs.append(("wiexe_x64", self.file_url("Installer.exe")))
            pairs.append(("wimsi_x64", self.file_url("Quon.msi")))
        if a.with_arm64:
            pairs.append(("wiexe_arm64", self.file_url("Installer.exe")))
            pairs.append(("wimsi_arm64", self.file_url("Quon.msi")))
        return "&".join("%s=%s" % (k, enc(v)) for k, v in pairs if v is not None)

    def sign(self, text):
        out = subprocess.run(
            ["openssl", "dgst", "-sha256", "-sign", self.config.key],
            input=text.encode("utf-8"), capture_output=True, check=True)
        return base64.b64encode(out.stdout).decode("ascii")

    def launch_answer(self, form):
        a = self.config
        header = self.header_text()
        if a.no_payload:
            payload = ""
        elif a.payload is not None:
            payload = a.payload
        else:
            payload = "action=join&confno=%s&uname=%s" % (
                enc(form.get("m", "")), enc(form.get("u", "")))
        signature = self.sign(header + "." + payload)
        if self.failures.take("bad-signature"):
            raw = bytearray(base64.b64decode(signature))
            raw[len(raw) // 2] ^= 0x01
            signature = base64.b64encode(bytes(raw)).decode("ascii")
        parts = ["header=" + enc(header)]
        if payload:
            parts.append("payload=" + enc(payload))
        parts.append("signature=" + enc(signature))
        if a.wc:
            parts.append("wc=" + enc(a.wc))
        return "&".join(parts)

    def apply(self, key, value):
        """One control setting; ValueError for an unknown key or bad value."""
        if key == "reset":
            self.release.set()
            self.release = threading.Event()
            self.failures.clear()
            for rule in self.args.fail:
                self.failures.set(rule)
            self.config = copy.copy(self.args)
            with self.requests_lock:
                self.requests = []
        elif key == "fail":
            self.failures.set(value)
        elif key in SETTINGS:
            setattr(self.config, key, SETTINGS[key](value))
        else:
            raise ValueError("unknown control key: " + key)

    def stop(self):
        self.release.set()
        threading.Thread(target=self.server.shutdown, daemon=True).start()

    def record(self, entry):
        self.last_request = time.monotonic()
        with self.requests_lock:
            self.requests.append(entry)
        if self.args.request_log:
            with open(self.args.request_log, "a", encoding="utf-8") as log:
                log.write(entry + "\n")


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "MeetingServiceDouble/1.0"

    def log_message(self, fmt, *args):
        if self.server.service.args.verbose:
            sys.stderr.write("meeting_service: " + (fmt % args) + "\n")

    @property
    def service(self):
        return self.server.service

    def read_body(self):
        length = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(length) if length > 0 else b""

    def send_text(self, status, text, content_type="text/plain; charset=utf-8"):
        data = text.encode("utf-8")
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(data)

    def do_POST(self):
        body = self.read_body()
        path = urllib.parse.urlsplit(self.path).path
        self.service.record("%s %s | %s | %s" % (
            self.command, self.path, self.headers.get("Content-Type", ""),
            body.decode("latin-1")))
        if path == "/_control/stop":
            self.send_text(200, "stopping")
            return self.service.stop()
        if path == "/_control":
            return self.control(body.decode("utf-8"))
        if not path.endswith("/conf/launch") and path != "/conf/launch":
            return self.send_text(404, "not found")
        if self.service.failures.take("slow-launch"):
            time.sleep(3)
        if self.service.failures.take("stall-launch"):
            self.service.hold()
        if self.service.failures.take("launch-404"):
            return self.send_text(404, "not found")
        if self.service.failures.take("launch-empty"):
            return self.send_text(200, "")
        form = dict(urllib.parse.parse_qsl(body.decode("utf-8", "replace"),
                                           keep_blank_values=True))
        self.send_text(200, self.service.launch_answer(form))

    def control(self, text):
        """Body: '&'-joined settings, applied in order: reset (failures,
        settings and request list back to the start state),
        fail=<mode>[:<count>], and any key of SETTINGS."""
        try:
            for key, value in urllib.parse.parse_qsl(text, keep_blank_values=True):
                self.service.apply(key, value)
        except ValueError as err:
            return self.send_text(400, str(err))
        self.send_text(200, self.service.failures.describe())

    def do_GET(self):
        path = urllib.parse.urlsplit(self.path).path
        self.service.record("%s %s | |" % (self.command, self.path))
        if path == "/_control/stop":
            self.send_text(200, "stopping")
            return self.service.stop()
        if path == "/_requests":
            with self.service.requests_lock:
                return self.send_text(200, "\n".join(self.service.requests))
        if path.startswith("/files/"):
            return self.send_file(path[len("/files/"):])
        self.send_text(404, "not found")

    def send_file(self, name):
        failures = self.service.failures
        files = self.service.config.files
        if "/" in name or name.startswith(".") or not files:
            return self.send_text(404, "not found")
        if FILE_FAILS.get(name) and failures.take(FILE_FAILS[name]):
            return self.send_text(404, "not found")
        full = os.path.join(files, name)
        if not os.path.isfile(full):
            return self.send_text(404, "not found")
        with open(full, "rb") as f:
            data = f.read()
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        slow = failures.active("slow-download")
        if failures.take("stall-download"):
            release = self.service.release
            try:
                self.wfile.write(data[:len(data) // 2])
                self.wfile.flush()
                release.wait(STALL_LIMIT_S)
                self.wfile.write(data[len(data) // 2:])
            except (BrokenPipeError, ConnectionResetError):
                self.close_connection = True
            return
        if failures.take("drop-download"):
            self.wfile.write(data[:len(data) // 2])
            self.wfile.flush()
            self.close_connection = True
            return
        try:
            if not slow:
                self.wfile.write(data)
                return
            rate = max(1, self.service.config.slow_rate)
            step = max(1, min(16384, rate // 10))
            start = 0
            # Turning the mode off (reset) sends the rest at once.
            while start < len(data) and failures.active("slow-download"):
                self.wfile.write(data[start:start + step])
                self.wfile.flush()
                start += step
                time.sleep(step / rate)
            self.wfile.write(data[start:])
        except (BrokenPipeError, ConnectionResetError):
            self.close_connection = True


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True


def watch_idle(service, seconds):
    while True:
        time.sleep(min(1.0, seconds))
        if time.monotonic() - service.last_request > seconds:
            service.stop()
            return


def parse_args(argv):
    p = argparse.ArgumentParser(description=__doc__,
                                formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--port", type=int, default=0, help="port on 127.0.0.1 (0: any free one)")
    p.add_argument("--port-file", help="write the port number here once listening")
    p.add_argument("--key", required=True, help="PEM private key that signs the answers")
    p.add_argument("--domain", required=True, help="domain= of the signed header")
    p.add_argument("--path", default="/j", help="path= of the signed header")
    p.add_argument("--payload", help="payload text (default: action=join&confno=<m>&uname=<u>)")
    p.add_argument("--no-payload", action="store_true", help="answer without payload=")
    p.add_argument("--wc", help="web-client link sent as wc=")
    p.add_argument("--files", help="folder whose files are served at /files/<name>")
    p.add_argument("--public-host", default="127.0.0.1",
                   help="host used in the installer addresses (default 127.0.0.1)")
    p.add_argument("--with-x64", action="store_true", help="add wiexe_x64= and wimsi_x64=")
    p.add_argument("--with-arm64", action="store_true", help="add wiexe_arm64= and wimsi_arm64=")
    p.add_argument("--unknown-domain", default="unlisted.example",
                   help="domain sent by the unknown-domain failure")
    p.add_argument("--fail", action="append", default=[], metavar="MODE[:COUNT]",
                   help="failure mode, COUNT times (default always); modes: " +
                   ", ".join(sorted(FAIL_MODES)))
    p.add_argument("--slow-rate", type=int, default=65536,
                   help="bytes per second of the slow-download mode")
    p.add_argument("--tls-cert", help="serve HTTPS with this certificate (PEM)")
    p.add_argument("--tls-key", help="private key of --tls-cert")
    p.add_argument("--request-log", help="append one line per request to this file")
    p.add_argument("--pid-file", help="write the process id here")
    p.add_argument("--idle-exit", type=float, default=0,
                   help="exit after this many seconds without a request (0: never)")
    p.add_argument("--verbose", action="store_true")
    args = p.parse_args(argv)
    for rule in args.fail:
        if rule.partition(":")[0] not in FAIL_MODES:
            p.error("unknown failure mode: " + rule)
    return args


def main(argv):
    args = parse_args(argv)
    service = Service(args)
    server = Server(("127.0.0.1", args.port), Handler)
    server.service = service
    service.server = server
    service.port = server.server_address[1]
    if args.tls_cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.tls_cert, args.tls_key)
        server.socket = context.wrap_socket(server.socket, server_side=True)
    if args.pid_file:
        with open(args.pid_file, "w", encoding="ascii") as f:
            f.write("%d\n" % os.getpid())
    if args.idle_exit > 0:
        threading.Thread(target=watch_idle, args=(service, args.idle_exit), daemon=True).start()
    if args.port_file:
        tmp = args.port_file + ".tmp"
        with open(tmp, "w", encoding="ascii") as f:
            f.write("%d\n" % service.port)
        os.replace(tmp, args.port_file)
    print("meeting_service listening on 127.0.0.1:%d" % service.port, flush=True)
    try:
        server.serve_forever(poll_interval=0.1)
    except KeyboardInterrupt:
        pass
    finally:
        server.server_close()
        for name in (args.port_file, args.pid_file):
            if name and os.path.exists(name):
                os.remove(name)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
