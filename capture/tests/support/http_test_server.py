#!/usr/bin/python3
"""A tiny HTTP/1.1 server for tests, started by the tests themselves.

It binds 127.0.0.1 on a free port and prints that port as the first line of
its standard output. After that it prints one line per request:

    REQUEST <method> <Host header> <path> auth=<state> proxy-auth=<state>

(<path> with "?<query>" as it came, when the request has one.)

The state is "none" (no credentials came), "ok" or "bad" (checked against
--auth or --proxy-auth), or "sent" (credentials came though none are asked
for). The line tells whether credentials came, never what they were. The server
ends when its standard input is closed, so a test that dies takes it along.

Paths (GET and HEAD; anything else answers the fixture):
    /nodate/<any>          the fixture without Last-Modified
    /notype/<any>          the fixture without Content-Type
    /agent                 the request's User-Agent as the body
    /redirect/<rest>       302 to http://<redirect host>:<port>/<rest>
    /redirect-same/<rest>  302 to /<rest> on the same host
    /redirect-file         302 to file:///etc/passwd (a scheme a client must refuse)
    /status/<code>         that status with an empty body
    /sleep/<ms>            waits, then answers the fixture
    /files/<path>          the file at <path> below --root (404 when absent or
                           outside it), typed by its extension
    /once/<code>/<rest>    the first request (past any authentication) answers
                           that status with an empty body, later ones /<rest>

Options:
    --body TEXT            the fixture (default: a short text)
    --last-modified DATE   its Last-Modified (default: Tue, 15 Nov 1994 08:12:31 GMT)
    --auth USER:PASSWORD   every request needs Basic authentication
    --proxy-auth USER:PASSWORD
                           every request needs Basic proxy authentication
                           (use the server as http_proxy to test a proxy)
    --redirect-host NAME   the host of /redirect/ (default: localhost)
    --tls-cert FILE --tls-key FILE
                           speak HTTPS with this certificate chain and key
    --root DIR             the folder /files/ serves
"""

import argparse
import base64
import hmac
import http.server
import mimetypes
import os
import sys
import threading
import time
import urllib.parse


def parse_arguments():
    parser = argparse.ArgumentParser()
    parser.add_argument("--body", default="Corvelle HTTP test fixture\n")
    parser.add_argument("--last-modified", default="Tue, 15 Nov 1994 08:12:31 GMT")
    parser.add_argument("--auth", default="")
    parser.add_argument("--proxy-auth", default="")
    parser.add_argument("--redirect-host", default="localhost")
    parser.add_argument("--tls-cert", default="")
    parser.add_argument("--tls-key", default="")
    parser.add_argument("--root", default="")
    return parser.parse_args()


ARGS = parse_arguments()
BODY = ARGS.body.encode("utf-8")
OUTPUT_LOCK = threading.Lock()
# The /once/ paths answered already.
ONCE_LOCK = threading.Lock()
ONCE_SEEN = set()


def emit(line):
    with OUTPUT_LOCK:
        sys.stdout.write(line + "\n")
        sys.stdout.flush()


def check_basic(header, expected):
    """none, ok or bad for an Authorization-style header value."""
    if not header:
        return "none"
    scheme, _, token = header.partition(" ")
    if scheme.lower() != "basic":
        return "bad"
    try:
        given = base64.b64decode(token.strip(), validate=True)
    except ValueError:
        return "bad"
    return "ok" if hmac.compare_digest(given, expected.encode("utf-8")) else "bad"


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "CorvelleTestServer"

    def log_message(self, format, *args):
        pass

    def do_HEAD(self):
        self.answer(send_body=False)

    def do_GET(self):
        self.answer(send_body=True)

    def send_empty(self, status, headers=()):
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", "0")
        self.end_headers()

    def send_file(self, relative, send_body):
        root = os.path.realpath(ARGS.root)
        target = os.path.realpath(os.path.join(root, relative))
        if not target.startswith(root + os.sep) or not os.path.isfile(target):
            self.send_empty(404)
            return
        with open(target, "rb") as source:
            body = source.read()
        self.send_response(200)
        self.send_header("Content-Type", mimetypes.guess_type(target)[0] or "application/octet-stream")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if send_body:
            self.wfile.write(body)

    def answer(self, send_body):
        # A proxy request carries the absolute address.
        target = urllib.parse.urlsplit(self.path)
        path = target.path or "/"
        auth = check_basic(self.headers.get("Authorization"), ARGS.auth) if ARGS.auth else "none"
        if not ARGS.auth and self.headers.get("Authorization"):
            auth = "sent"
        proxy_auth = check_basic(self.headers.get("Proxy-Authorization"), ARGS.proxy_auth) \
            if ARGS.proxy_auth else ("sent" if self.headers.get("Proxy-Authorization") else "none")
        logged = path + ("?" + target.query if target.query else "")
        emit("REQUEST %s %s %s auth=%s proxy-auth=%s"
             % (self.command, self.headers.get("Host", ""), logged, auth, proxy_auth))

        if ARGS.proxy_auth and proxy_auth != "ok":
            self.send_empty(407, [("Proxy-Authenticate", 'Basic realm="proxy"')])
            return
        if ARGS.auth and auth != "ok":
            self.send_empty(401, [("WWW-Authenticate", 'Basic realm="test"')])
            return
        if path.startswith("/once/"):
            code, _, rest = path[len("/once/"):].partition("/")
            with ONCE_LOCK:
                first = path not in ONCE_SEEN
                ONCE_SEEN.add(path)
            if first:
                self.send_empty(int(code) if code.isdigit() else 500)
                return
            path = "/" + rest
        if path.startswith("/redirect/"):
            port = self.server.server_address[1]
            target = "http://%s:%d/%s" % (ARGS.redirect_host, port, path[len("/redirect/"):])
            self.send_empty(302, [("Location", target)])
            return
        if path.startswith("/redirect-same/"):
            self.send_empty(302, [("Location", "/" + path[len("/redirect-same/"):])])
            return
        if path == "/redirect-file":
            self.send_empty(302, [("Location", "file:///etc/passwd")])
            return
        if path.startswith("/status/"):
            try:
                status = int(path[len("/status/"):])
            except ValueError:
                status = 400
            self.send_empty(status)
            return
        if path == "/agent":
            agent = self.headers.get("User-Agent", "").encode("utf-8")
            self.send_response(200)
            self.send_header("Content-Length", str(len(agent)))
            self.end_headers()
            if send_body:
                self.wfile.write(agent)
            return
        if path.startswith("/files/") and ARGS.root:
            self.send_file(urllib.parse.unquote(path[len("/files/"):]), send_body)
            return
        if path.startswith("/sleep/"):
            try:
                time.sleep(int(path[len("/sleep/"):]) / 1000.0)
            except (ValueError, OverflowError):
                pass
        self.send_response(200)
        if not path.startswith("/notype/"):
            self.send_header("Content-Type", "text/plain; charset=utf-8")
        self.send_header("Content-Length", str(len(BODY)))
        if not path.startswith("/nodate/"):
            self.send_header("Last-Modified", ARGS.last_modified)
        self.end_headers()
        if send_body:
            self.wfile.write(BODY)


def main():
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    if ARGS.tls_cert:
        import ssl
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(ARGS.tls_cert, ARGS.tls_key)
        server.socket = context.wrap_socket(server.socket, server_side=True)
    emit(str(server.server_address[1]))
    threading.Thread(target=server.serve_forever, kwargs={"poll_interval": 0.05}, daemon=True).start()
    # Ends with the test that started it.
    for _ in sys.stdin:
        pass
    server.shutdown()


if __name__ == "__main__":
    main()
