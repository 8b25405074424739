"""An FTP server for the tests of the FTP client, on loopback.

python3 -u ftp_test_server.py <root folder> [full|drop]

It binds 127.0.0.1 on a free port and prints that port as the first line of
its standard output, then serves until its standard input closes. Users:
"ann" (password "harbour-s3cret") may read, write and make folders below the
root; "reader" (password "look") may only read. Each command received is
printed as a line "CMD <command> <argument>", the password shown as pyftpdlib
shows it.

"full": every file stored stops at 4096 bytes with the error of a full disk.
"drop": the control connection is dropped when a file is being stored.
"""

import errno
import os
import sys
import threading

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.filesystems import AbstractedFS
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer

FULL_AT = 4096


class FullFile:
    def __init__(self, file):
        self.file, self.written = file, 0

    def write(self, data):
        self.written += len(data)
        if self.written > FULL_AT:
            raise OSError(errno.ENOSPC, os.strerror(errno.ENOSPC))
        return self.file.write(data)

    def __getattr__(self, name):
        return getattr(self.file, name)


class FullFS(AbstractedFS):
    def open(self, filename, mode):
        file = super().open(filename, mode)
        return FullFile(file) if "w" in mode or "a" in mode else file


class Handler(FTPHandler):
    mode = ""

    def on_incomplete_file_received(self, file):
        os.remove(file)

    def pre_process_command(self, line, cmd, arg):
        shown = "******" if cmd == "PASS" else (arg or "")
        print("CMD %s %s" % (cmd, shown), flush=True)
        if cmd == "STOR" and self.mode == "drop":
            self.close()
            return None
        return super().pre_process_command(line, cmd, arg)


def main():
    root = sys.argv[1]
    Handler.mode = sys.argv[2] if len(sys.argv) > 2 else ""
    if Handler.mode == "full":
        Handler.abstracted_fs = FullFS
    authorizer = DummyAuthorizer()
    authorizer.add_user("ann", "harbour-s3cret", root, perm="elradfmw")
    authorizer.add_user("reader", "look", root, perm="elr")
    Handler.authorizer = authorizer
    Handler.passive_ports = None
    server = FTPServer(("127.0.0.1", 0), Handler)
    print(server.socket.getsockname()[1], flush=True)
    threading.Thread(target=server.serve_forever, kwargs={"handle_exit": False}, daemon=True).start()
    for _ in sys.stdin:
        pass
    server.close_all()


if __name__ == "__main__":
    import logging
    logging.basicConfig(level=logging.CRITICAL)
    main()
