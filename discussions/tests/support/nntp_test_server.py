"""A scripted news server on 127.0.0.1 for the discussion tests.

Prints the port it listens on first, then one line per command it reads
("> COMMAND", passwords hidden) and per article posted ("POSTED <id>").
The test hands it a JSON table naming how it answers:

  greeting          first line sent ("200 peer ready")
  auth              [user, password]: every command but MODE, AUTHINFO and
                    QUIT is answered 480 until the logon succeeded
  group             the group's name ("misc.test")
  group_reply       text after "211 " instead of the counted one
  generate          N: articles 1..N with plain headers
  articles          list of {"number", "text"} (whole article, LF or CRLF)
                    and optionally "overview" (the line XOVER sends)
  groups            lines LIST sends
  newgroups         lines NEWGROUPS sends
  refuse_first      this many first connections are closed at once
  drop_article_once the first ARTICLE sends half the article, then the
                    connection closes
  drop_overview_at  N: the first XOVER whose range holds N sends the lines
                    before article N, then the connection closes
  silent            never answers anything (not even a greeting)
  endless_list      LIST never ends: group lines as fast as the client reads
  endless_overview  XOVER lists the range, then numbers past it, never ending
  overview_drip     seconds between two lines of every XOVER list
  overview_reply    lines every XOVER sends, whatever range was asked
  big_articles      list of {"number", "bytes"}: an article of about that
                    size, made of text lines, served without being kept whole

Closing its standard input ends it.
"""

import json
import socket
import sys
import threading


def split_article(text):
    text = text.replace("\r\n", "\n")
    head, _, body = text.partition("\n\n")
    headers = {}
    last = None
    for line in head.split("\n"):
        if line[:1] in (" ", "\t") and last:
            headers[last] += " " + line.strip()
            continue
        name, _, value = line.partition(":")
        last = name.strip().lower()
        headers[last] = value.strip()
    return headers, body


class Store:
    def __init__(self, table):
        self.lock = threading.Lock()
        self.table = table
        self.group = table.get("group", "misc.test")
        self.dropped = False
        self.dropped_overview = False
        self.articles = {}
        for n in range(1, int(table.get("generate", 0)) + 1):
            self.articles[n] = {
                "text": "From: Ann <ann@peer.test>\nNewsgroups: %s\nSubject: Article %d\n"
                "Date: Mon, 01 Jan 2024 10:00:00 +0000\nMessage-ID: <%d@peer.test>\n\nBody %d\n"
                % (self.group, n, n, n)
            }
        for article in table.get("articles", []):
            self.articles[int(article["number"])] = dict(article)
        self.big = {}
        for big in table.get("big_articles", []):
            number = int(big["number"])
            self.big[number] = int(big["bytes"])
            self.articles[number] = {
                "text": "From: Big <big@peer.test>\nNewsgroups: %s\nSubject: Big %d\n"
                "Date: Mon, 01 Jan 2024 10:00:00 +0000\nMessage-ID: <big%d@peer.test>\n\nx\n"
                % (self.group, number, number),
                "overview": "%d\tBig %d\tBig <big@peer.test>\tMon, 01 Jan 2024 10:00:00 +0000\t<big%d@peer.test>\t\t%d\t%d"
                % (number, number, number, int(big["bytes"]), int(big["bytes"]) // 64)}

    def overview(self, number):
        article = self.articles[number]
        if "overview" in article:
            return article["overview"]
        headers, body = split_article(article["text"])
        lines = body.count("\n")
        fields = [str(number), headers.get("subject", ""), headers.get("from", ""), headers.get("date", ""),
                  headers.get("message-id", ""), headers.get("references", ""),
                  str(len(article["text"].encode("utf-8", "surrogateescape"))), str(lines)]
        return "\t".join(fields)

    def find(self, message_id):
        for number, article in self.articles.items():
            headers, _ = split_article(article["text"])
            if headers.get("message-id") == message_id:
                return number
        return None


def report(text):
    sys.stdout.write(text + "\n")
    sys.stdout.flush()


BIG_LINE = ("The quick brown fox jumps over the lazy dog again and again " * 2)[:62]


def send_big(conn, number, message_id, size):
    head = ("220 %d %s\r\nFrom: Big <big@peer.test>\r\nSubject: Big %d\r\nMessage-ID: %s\r\n"
            "Date: Mon, 01 Jan 2024 10:00:00 +0000\r\nContent-Type: text/plain; charset=us-ascii\r\n\r\n"
            % (number, message_id, number, message_id))
    conn.sendall(head.encode("ascii"))
    chunk = ((BIG_LINE + "\r\n") * 1024).encode("ascii")
    sent = 0
    while sent < size:
        conn.sendall(chunk)
        sent += len(chunk)
    conn.sendall(b".\r\n")


def send_endless(conn, first, make_line):
    conn.sendall((first + "\r\n").encode("utf-8"))
    n = 0
    while True:
        conn.sendall(("\r\n".join(make_line(n + i) for i in range(256)) + "\r\n").encode("utf-8"))
        n += 256


def send_block(conn, first, lines):
    data = [first]
    for line in lines:
        data.append("." + line if line.startswith(".") else line)
    data.append(".")
    conn.sendall(("\r\n".join(data) + "\r\n").encode("utf-8", "surrogateescape"))


def serve(conn, store, table):
    reader = conn.makefile("rb")

    def reply(text):
        conn.sendall((text + "\r\n").encode("utf-8", "surrogateescape"))

    reply(table.get("greeting", "200 peer ready"))
    auth = table.get("auth")
    user = None
    logged_on = auth is None
    while True:
        raw = reader.readline()
        if not raw:
            return
        line = raw.rstrip(b"\r\n").decode("utf-8", "surrogateescape")
        verb = line.split(" ", 1)[0].upper()
        argument = line[len(verb) + 1:]
        shown = "AUTHINFO PASS ****" if line.upper().startswith("AUTHINFO PASS") else line
        report("> " + shown)
        if verb == "QUIT":
            reply("205 bye")
            return
        if verb == "AUTHINFO":
            kind, _, value = argument.partition(" ")
            if kind.upper() == "USER":
                user = value
                reply("381 password please")
            elif auth and [user, value] == auth:
                logged_on = True
                reply("281 welcome")
            else:
                reply("481 rejected")
            continue
        if verb == "MODE":
            reply("480 logon first" if not logged_on and table.get("auth_at_mode") else "200 reader")
            continue
        if not logged_on:
            reply("480 logon first")
            continue
        with store.lock:
            if verb == "GROUP":
                if argument != store.group:
                    reply("411 no such group")
                    continue
                numbers = sorted(store.articles)
                if "group_reply" in table:
                    reply("211 " + table["group_reply"])
                elif numbers:
                    reply("211 %d %d %d %s" % (len(numbers), numbers[0], numbers[-1], store.group))
                else:
                    reply("211 0 1 0 %s" % store.group)
            elif verb == "XOVER":
                low, _, high = argument.partition("-")
                low, high = int(low), int(high or low)
                lines = [store.overview(n) for n in sorted(store.articles) if low <= n <= high]
                if "overview_reply" in table:
                    lines = list(table["overview_reply"])
                if table.get("endless_overview"):
                    send_endless(conn, "224 overview follows",
                                 lambda i: "%d\tEndless %d\ta@b\t\t<e%d@peer.test>\t\t10\t1" % (low + i, i, i))
                if table.get("overview_drip"):
                    import time
                    conn.sendall(b"224 overview follows\r\n")
                    for line in lines:
                        time.sleep(float(table["overview_drip"]))
                        conn.sendall((line + "\r\n").encode("utf-8"))
                    conn.sendall(b".\r\n")
                    continue
                cut = table.get("drop_overview_at")
                if cut and low <= cut <= high and not store.dropped_overview:
                    # The connection breaks once in the middle of the list, before that article.
                    store.dropped_overview = True
                    kept = [store.overview(n) for n in sorted(store.articles) if low <= n < cut]
                    conn.sendall(("\r\n".join(["224 overview follows"] + kept) + "\r\n").encode("utf-8"))
                    return
                send_block(conn, "224 overview follows", lines)
            elif verb == "ARTICLE":
                number = store.find(argument)
                if number is None:
                    reply("430 no such article")
                    continue
                if number in store.big:
                    send_big(conn, number, argument, store.big[number])
                    continue
                text = store.articles[number]["text"].replace("\r\n", "\n")
                lines = text.rstrip("\n").split("\n")
                if table.get("drop_article_once") and not store.dropped:
                    store.dropped = True
                    conn.sendall(("220 %d %s\r\n" % (number, argument)
                                  + "\r\n".join(lines[:len(lines) // 2]) + "\r\n").encode("utf-8"))
                    return
                send_block(conn, "220 %d %s" % (number, argument), lines)
            elif verb == "POST":
                reply("340 send it")
                lines = []
                while True:
                    raw = reader.readline()
                    if not raw:
                        return
                    posted = raw.rstrip(b"\r\n").decode("utf-8", "surrogateescape")
                    if posted == ".":
                        break
                    lines.append(posted[1:] if posted.startswith(".") else posted)
                text = "\n".join(lines) + "\n"
                headers, _ = split_article(text)
                number = max(store.articles, default=0) + 1
                if "message-id" not in headers:
                    text = "Message-ID: <posted%d@peer.test>\n" % number + text
                    headers["message-id"] = "<posted%d@peer.test>" % number
                store.articles[number] = {"text": text}
                report("POSTED " + headers["message-id"])
                reply("240 article posted")
            elif verb == "LIST" and table.get("endless_list"):
                send_endless(conn, "215 list follows", lambda i: "endless.group%d %d 1 y" % (i, i + 10))
            elif verb == "LIST":
                send_block(conn, "215 list follows", table.get("groups", []))
            elif verb == "NEWGROUPS":
                send_block(conn, "231 new groups follow", table.get("newgroups", []))
            else:
                reply("500 what?")


def main():
    table = json.load(open(sys.argv[1], encoding="utf-8")) if len(sys.argv) > 1 else {}
    store = Store(table)
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(16)
    report(str(listener.getsockname()[1]))
    refused = [int(table.get("refuse_first", 0))]

    def accept():
        while True:
            conn, _ = listener.accept()
            if refused[0] > 0:
                refused[0] -= 1
                conn.close()
                continue
            if table.get("silent"):
                threading.Thread(target=lambda c=conn: c.recv(1 << 20), daemon=True).start()
                continue

            def run(c=conn):
                try:
                    serve(c, store, table)
                except OSError:
                    pass
                finally:
                    c.close()
            threading.Thread(target=run, daemon=True).start()

    threading.Thread(target=accept, daemon=True).start()
    sys.stdin.read()


if __name__ == "__main__":
    main()
