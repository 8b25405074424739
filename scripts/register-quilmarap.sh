#!/bin/sh
# Registers the authentication package as its installation does: lists
# libQuilmarAP.so in the local machine's "SecurityProviders" value of the
# registry stand-in (key SYSTEM\CurrentControlSet\Control\SecurityProviders),
# keeping the providers listed there already. The program never writes that
# value; it offers "QuilmarAP" only when the package is listed and
# libQuilmarAP.so lies in its own folder.
#
# Usage: scripts/register-quilmarap.sh [--remove] [PROGRAM-FOLDER]
# PROGRAM-FOLDER holds the built program and the package (build/shell by
# default). The local machine's hive (/etc/xdg/Corvelle/registry) belongs to
# whoever installs for the machine, so this needs root: run it with sudo.
# CORVELLE_REGISTRY_ROOT moves the hive, as for the program.
set -eu

remove=
if [ "${1:-}" = "--remove" ]; then
    remove=--remove
    shift
fi
folder=${1:-$(dirname "$0")/../build/shell}

if [ -z "$remove" ] && [ ! -f "$folder/libQuilmarAP.so" ]; then
    echo "$folder/libQuilmarAP.so is missing: build the program first." >&2
    exit 1
fi
status=0
"$folder/QuilmarAPRegister" $remove || status=$?
if [ "$status" -eq 1 ] && [ -z "${CORVELLE_REGISTRY_ROOT:-}" ]; then
    echo "Registering the package is done for the whole machine and needs root:" \
        "run sudo $0${remove:+ $remove}${1:+ $1}" >&2
fi
exit "$status"
