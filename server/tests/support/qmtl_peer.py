#!/usr/bin/python3
"""A scripted QMTL peer for the transport tests.

Usage: qmtl_peer.py --script FILE [--password-hex HEX]

Listens on 127.0.0.1 on a free port and prints the port on the first line.
FILE holds a JSON list of steps, taken in order across connections:

  {"recv": "packet", "reply": [PACKET...], "then": "keep" | "close"}
      reads one packet, answers with the packets in order, then keeps the
      connection or closes it.
  {"recv": "payload", "size": N}      reads N plain payload bytes
  {"recv": "epayload"}                reads an encrypted payload
  {"send": "payload", "size": N, "encrypted": BOOL, "cut": K}
      sends N bytes of the pattern byte(i % 251), plain or encrypted; with
      "cut" only the first K bytes of what would go on the wire, then closes.
  {"close": true}                     closes the connection.

A PACKET is {"code": C, "body": HEX, "encrypted": BOOL, "session": HEX32}
or {"raw": HEX} for bytes sent as they stand.

Every received packet prints one line "PACKET {json}" (wire length,
encrypted flag, ciphertext length, session id, code, body length and body in
hex after decryption, or its MD5 above 1 MiB), every payload "PAYLOAD {json}"
(length and MD5 of the content), and the end of a connection "CLOSED". Encryption is RC2-CBC through the
openssl command under MD5(password + salt), so the peer shares no code with
the program. Closing standard input ends the peer.
"""

import hashlib
import json
import os
import socket
import struct
import subprocess
import sys
import threading

SIGNATURE = 0xF04CE007
SALT = 64
BODY_SHOWN = 1024 * 1024


def cipher(key, data, decrypt):
    args = ["openssl", "enc", "-rc2-cbc", "-provider", "legacy", "-provider", "default",
            "-K", key.hex(), "-iv", "0" * 16]
    if decrypt:
        args.append("-d")
    done = subprocess.run(args, input=data, stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=True)
    return done.stdout


def key_of(password, salt):
    return hashlib.md5(password + salt).digest()


def read_exact(conn, count):
    data = bytearray()
    while len(data) < count:
        part = conn.recv(min(65536, count - len(data)))
        if not part:
            raise EOFError()
        data += part
    return bytes(data)


def pattern(size):
    block = bytes(i % 251 for i in range(251))
    return (block * (size // 251 + 1))[:size]


class Peer:
    def __init__(self, steps, password):
        self.steps = steps
        self.password = password
        self.lock = threading.Lock()

    def emit(self, line):
        with self.lock:
            sys.stdout.write(line + "\n")
            sys.stdout.flush()

    def read_packet(self, conn):
        head = read_exact(conn, 8)
        signature, length = struct.unpack("<II", head)
        rest = read_exact(conn, length - 8)
        packet = head + rest
        encrypted = packet[8] == 1
        session = packet[12:28]
        record = {"length": length, "encrypted": encrypted, "session": session.hex(), "wire": packet[:32].hex()}
        if encrypted:
            salt = packet[-SALT:]
            ciphertext = packet[28:-SALT]
            record["cipherlength"] = len(ciphertext)
            plain = cipher(key_of(self.password, salt), ciphertext, True)
        else:
            plain = packet[28:]
        record["code"] = struct.unpack("<i", plain[:4])[0]
        body = plain[4:]
        record["bodylength"] = len(body)
        # A large body is noted by its digest only.
        if len(body) <= BODY_SHOWN:
            record["body"] = body.hex()
        else:
            record["bodymd5"] = hashlib.md5(body).hexdigest()
        self.emit("PACKET " + json.dumps(record))

    def build(self, spec):
        if "raw" in spec:
            return bytes.fromhex(spec["raw"])
        session = bytes.fromhex(spec.get("session", "00" * 16))
        plain = struct.pack("<i", spec.get("code", 200)) + bytes.fromhex(spec.get("body", ""))
        if spec.get("encrypted", False):
            salt = os.urandom(SALT)
            tail = cipher(key_of(self.password, salt), plain, False) + salt
            flag = 1
        else:
            tail = plain
            flag = 0
        return struct.pack("<IIBBH", SIGNATURE, 28 + len(tail), flag, 0, 0) + session + tail

    def serve(self, conn):
        try:
            while self.steps:
                step = self.steps.pop(0)
                if step.get("close"):
                    return
                if step.get("recv") == "packet":
                    self.read_packet(conn)
                    for reply in step.get("reply", []):
                        conn.sendall(self.build(reply))
                    if step.get("then") == "close":
                        return
                elif step.get("recv") == "payload":
                    data = read_exact(conn, step["size"])
                    self.emit("PAYLOAD " + json.dumps({"length": len(data), "md5": hashlib.md5(data).hexdigest()}))
                elif step.get("recv") == "epayload":
                    size = struct.unpack("<q", read_exact(conn, 8))[0]
                    data = read_exact(conn, size)
                    plain = cipher(key_of(self.password, data[:SALT]), data[SALT:], True)
                    self.emit("PAYLOAD " + json.dumps({"length": len(plain), "md5": hashlib.md5(plain).hexdigest(),
                                                       "wirelength": size}))
                elif step.get("send") == "payload":
                    content = pattern(step["size"])
                    if step.get("encrypted", False):
                        salt = os.urandom(SALT)
                        data = salt + cipher(key_of(self.password, salt), content, False)
                        wire = struct.pack("<q", len(data)) + data
                    else:
                        wire = content
                    if "cut" in step:
                        conn.sendall(wire[:step["cut"]])
                        return
                    conn.sendall(wire)
            # The script is done: note whatever else comes until the client closes.
            while True:
                self.read_packet(conn)
        except (EOFError, ConnectionError, struct.error):
            pass
        finally:
            try:
                conn.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
            conn.close()
            self.emit("CLOSED")


def main():
    args = sys.argv[1:]
    script = args[args.index("--script") + 1]
    password = bytes.fromhex(args[args.index("--password-hex") + 1]) if "--password-hex" in args else b""
    with open(script, encoding="utf-8") as handle:
        steps = json.load(handle)
    peer = Peer(steps, password)
    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("127.0.0.1", 0))
    server.listen(8)
    print(server.getsockname()[1], flush=True)

    def accept_loop():
        while True:
            try:
                conn, _ = server.accept()
            except OSError:
                return
            peer.serve(conn)

    threading.Thread(target=accept_loop, daemon=True).start()
    sys.stdin.read()
    server.close()


if __name__ == "__main__":
    main()
