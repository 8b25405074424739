#!/bin/sh
# Makes a private INN tree in FOLDER serving 127.0.0.1:PORT, with the group
# misc.test and one reader USER with PASSWORD who must log on. The tree
# belongs to news: innd started as root becomes news. Prints nothing.
# Usage: inn_tree.sh FOLDER PORT USER PASSWORD
set -eu
T=$1
PORT=$2
USER_NAME=$3
PASSWORD=$4
mkdir -p "$T/etc" "$T/db" "$T/spool/articles" "$T/spool/overview" "$T/spool/incoming/tmp" \
    "$T/spool/outgoing" "$T/spool/archive" "$T/log" "$T/run" "$T/http" "$T/tmp"
cp -r /etc/news/. "$T/etc/"
# The system's own settings, then the tree's paths and the test's needs.
grep -v -E '^(domain|port|bindaddress|path[a-z]*|nnrpdloadlimit|pathhost|doinnwatch|htmlstatus):' /etc/news/inn.conf \
    > "$T/etc/inn.conf"
cat >> "$T/etc/inn.conf" <<CONF
domain: localdomain
pathhost: test.localdomain
port: $PORT
bindaddress: 127.0.0.1
nnrpdloadlimit: 0
doinnwatch: false
htmlstatus: false
pathnews: /usr/lib/news
pathbin: /usr/lib/news/bin
pathcontrol: /usr/lib/news/bin/control
pathfilter: /etc/news/filter
pathetc: $T/etc
pathdb: $T/db
pathrun: $T/run
pathlog: $T/log
pathhttp: $T/http
pathtmp: $T/tmp
pathspool: $T/spool
patharticles: $T/spool/articles
pathoverview: $T/spool/overview
pathincoming: $T/spool/incoming
pathoutgoing: $T/spool/outgoing
patharchive: $T/spool/archive
CONF
cat > "$T/etc/readers.conf" <<CONF
auth "users" {
    hosts: "*"
    auth: "ckpasswd -f $T/etc/newsusers"
}
access "users" {
    users: "$USER_NAME"
    newsgroups: "*"
    access: RPA
}
CONF
printf '%s:%s\n' "$USER_NAME" "$(openssl passwd -5 "$PASSWORD")" > "$T/etc/newsusers"
cat > "$T/etc/newsfeeds" <<CONF
ME:*::
CONF
cat > "$T/db/active" <<CONF
control 0000000000 0000000001 n
control.cancel 0000000000 0000000001 n
junk 0000000000 0000000001 n
misc.test 0000000000 0000000001 y
CONF
: > "$T/db/active.times"
: > "$T/db/newsgroups"
: > "$T/db/history"
chown -R news:news "$T"
chmod 0755 "$T"
cd "$T/db"
INNCONF="$T/etc/inn.conf" su -s /bin/sh news -c "/usr/lib/news/bin/makedbz -i -o"
