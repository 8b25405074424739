#!/bin/sh
# Sets everything up, builds and starts the program.
set -eu
cd "$(dirname "$0")/.."

./scripts/build.sh
# The capture program and the browser and mail hosts are built beside the
# program; the hosts are registered for the user's browsers and Thunderbird
# where those are present (nothing is written for the others).
./build/shell/OxCvIExploreAddin --register || echo "The browser host could not be registered." >&2
./build/shell/OxCvThunderbirdAddon --register || echo "The Thunderbird host could not be registered." >&2
exec ./build/shell/corvelle "$@"
