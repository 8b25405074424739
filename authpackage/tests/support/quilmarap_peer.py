#!/usr/bin/python3
"""A QMTL server that logs clients on with the "QuilmarAP" scheme, checking
the response itself with Python's hashlib and hmac, apart from the package.

Usage: quilmarap_peer.py --qmtl-dir DIR --password-hex HEX --user NAME --user-password-hex HEX

DIR holds qmtl_peer.py, whose framing and encryption this peer shares.
Listens on 127.0.0.1 on a free port and prints the port on the first line.
A request before the log-on is answered 401 offering "QuilmarAP"; a type-1
token gets a type-2 challenge; a type-3 token is checked: a right response
gets 200 with a session, anything else 401 again. A request after the log-on
is answered 200 with the body "OK". Prints "AUTH ok NAME", "AUTH denied NAME"
and "REQUEST" lines. Closing standard input ends the peer.
"""

import base64
import hashlib
import hmac
import os
import socket
import struct
import sys
import threading


def argument(args, name):
    return args[args.index(name) + 1]


ARGS = sys.argv[1:]
sys.path.insert(0, argument(ARGS, "--qmtl-dir"))
import qmtl_peer  # noqa: E402

TAG = b"Quilmar     "


def response(user, password, challenge, nonce):
    h = hashlib.md5(password).digest()
    k = hmac.new(h, user, hashlib.md5).digest()
    return hmac.new(k, challenge + nonce, hashlib.md5).digest() + nonce


class Server:
    def __init__(self, password, users):
        self.framer = qmtl_peer.Peer([], password)
        self.password = password
        self.users = users

    def emit(self, line):
        sys.stdout.write(line + "\n")
        sys.stdout.flush()

    def read(self, conn):
        head = qmtl_peer.read_exact(conn, 8)
        _, length = struct.unpack("<II", head)
        packet = head + qmtl_peer.read_exact(conn, length - 8)
        if packet[8] == 1:
            salt = packet[-qmtl_peer.SALT:]
            plain = qmtl_peer.cipher(qmtl_peer.key_of(self.password, salt), packet[28:-qmtl_peer.SALT], True)
        else:
            plain = packet[28:]
        return struct.unpack("<i", plain[:4])[0], plain[4:]

    def send(self, conn, code, body=b"", session=b"\0" * 16):
        conn.sendall(self.framer.build({"code": code, "body": body.hex(), "encrypted": True, "session": session.hex()}))

    def offer(self, conn, line):
        self.send(conn, 401, struct.pack("<ii", 1, len(line)) + line)

    def serve(self, conn):
        challenge = None
        logged_on = False
        try:
            while True:
                code, body = self.read(conn)
                if code == 0:
                    if logged_on:
                        self.emit("REQUEST")
                        self.send(conn, 200, b"OK")
                    else:
                        self.offer(conn, b"QuilmarAP")
                elif code == 100:
                    length = struct.unpack("<i", body[:4])[0]
                    line = body[4:4 + length]
                    token = base64.b64decode(line[10:]) if line.startswith(b"QuilmarAP ") else b""
                    kind = struct.unpack("<I", token[12:16])[0] if len(token) >= 24 and token[:12] == TAG else 0
                    if kind == 1:
                        challenge = os.urandom(8)
                        type2 = TAG + struct.pack("<I", 2) + b"\0" * 8 + challenge
                        self.offer(conn, b"QuilmarAP " + base64.b64encode(type2))
                    elif kind == 3 and challenge is not None:
                        name_length, name_offset = struct.unpack("<II", token[52:60])
                        name = token[name_offset:name_offset + name_length]
                        nonce = token[40:48]
                        expected = response(name, self.users.get(name.decode(), b""), challenge, nonce)
                        if name.decode() in self.users and hmac.compare_digest(expected, token[24:48]):
                            logged_on = True
                            self.emit("AUTH ok " + name.decode())
                            self.send(conn, 200, b"", os.urandom(16))
                        else:
                            self.emit("AUTH denied " + name.decode())
                            self.offer(conn, b"QuilmarAP")
                    else:
                        self.offer(conn, b"QuilmarAP")
                else:
                    self.send(conn, 200)
        except (EOFError, ConnectionError, struct.error):
            pass
        finally:
            conn.close()


def main():
    password = bytes.fromhex(argument(ARGS, "--password-hex"))
    users = {argument(ARGS, "--user"): bytes.fromhex(argument(ARGS, "--user-password-hex"))}
    server = Server(password, users)
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(8)
    print(listener.getsockname()[1], flush=True)

    def accept_loop():
        while True:
            try:
                conn, _ = listener.accept()
            except OSError:
                return
            server.serve(conn)

    threading.Thread(target=accept_loop, daemon=True).start()
    sys.stdin.read()
    listener.close()


if __name__ == "__main__":
    main()
