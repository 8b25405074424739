#!/bin/sh
# Installs every Debian package the build, the program and the tests need.
# Skips what is already installed, so a second run costs a single dpkg-query.
set -eu

PACKAGES="build-essential cmake ninja-build ccache pkg-config mold
qt6-base-dev qt6-base-dev-tools qt6-webengine-dev qt6-webchannel-dev
libsqlite3-dev zlib1g-dev libjpeg-dev libcurl4-openssl-dev libssl-dev libicu-dev
libgsf-1-dev libzip-dev libhunspell-dev hunspell-en-us
libgtest-dev libgmock-dev libbenchmark-dev
sqlite3 openssl ca-certificates tzdata python3 xvfb xauth fontconfig fonts-dejavu-core libgl1-mesa-dri poppler-utils
libglib2.0-bin openbox desktop-file-utils x11-utils xdg-utils xdotool
catdoc libmythes-dev mythes-en-us unrtf
libgsf-bin python3-olefile
python3-xlrd
python3-pyftpdlib
python3-html5lib
nodejs
libcanberra-dev libcanberra-pulse sound-theme-freedesktop gdb
libgumbo-dev
clang"

# One dpkg-query for the whole list keeps the no-op run fast.
installed=$(dpkg-query -W -f='${Package} ${Status}\n' $PACKAGES 2>/dev/null | awk '/ok installed$/ {print $1}' || true)
installed=" $(echo $installed) "
missing=""
for package in $PACKAGES; do
    case "$installed" in
        *" $package "*) ;;
        *) missing="$missing $package" ;;
    esac
done

# inn2 is the news server the discussion tests check the client against. Its
# set-up stops on a host whose name has no domain: the domain is set in
# inn.conf and the package is set up again.
inn2_ready() { dpkg-query -W -f='${Status}\n' inn2 2>/dev/null | grep -q "ok installed$"; }

[ -z "$missing" ] && inn2_ready && exit 0

echo "Installing:$missing"
if [ "$(id -u)" -eq 0 ]; then
    SUDO=""
elif command -v sudo >/dev/null 2>&1; then
    SUDO="sudo"
else
    echo "install-deps: root rights are needed to install:$missing" >&2
    exit 1
fi

export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
# shellcheck disable=SC2086
$SUDO apt-get install -y -q --no-install-recommends $missing

if ! inn2_ready; then
    echo "Installing: inn2"
    $SUDO apt-get install -y -q --no-install-recommends inn2 || true
    if [ -f /etc/news/inn.conf ] && ! grep -q '^domain:[[:space:]]*[^[:space:]]' /etc/news/inn.conf; then
        $SUDO sed -i 's/^#*[[:space:]]*domain:.*/domain: localdomain/' /etc/news/inn.conf
        grep -q '^domain:' /etc/news/inn.conf || echo 'domain: localdomain' | $SUDO tee -a /etc/news/inn.conf >/dev/null
    fi
    $SUDO dpkg --configure -a || true
    inn2_ready || echo "inn2 could not be set up: the news server tests will say so and skip"
fi
