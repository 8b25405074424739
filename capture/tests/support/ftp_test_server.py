"""An FTP server for the tests of the FTP client, on loopback.

python3 -u ftp_test_server.py <root folder>

It binds 127.0.0.1 on a free port and prints that port as the first line of
its standard output, then serves until its standard input closes. Users:
"ann" (password "harbour-s3cret") may read, write and make folders below the
root; "reader" (password "look") may only read. Each command received is
printed as a line "CMD <command> <argument>", the password shown as pyftpdlib
shows it.
"""

import os
import sys
import threading

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer


class Handler(FTPHandler):
    def on_incomplete_file_received(self, file):
        os.remove(file)

    def pre_process_command(self, line, cmd, arg):
        shown = "******" if cmd == "PASS" else (arg or "")
        print("CMD %s %s" % (cmd, shown), flush=True)
        return super().pre_process_command(line, cmd, arg)


def main():
    root = sys.argv[1]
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
