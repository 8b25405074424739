#!/bin/sh
# Sets everything up, builds and runs every test.
set -eu
cd "$(dirname "$0")/.."

./scripts/build.sh
cd build

# The tests' repositories commit synchronously, and on a disk each commit
# waits for the device; a memory file system answers at once. The browser
# engine keeps its shared memory in /dev/shm too, so one that is small (a
# container's default is 64 MB) is left to it and the tests use the disk.
needed_kb=$((1024 * 1024))
tests_tmp=""
for root in /dev/shm "${XDG_RUNTIME_DIR:-}"; do
    [ -n "$root" ] && [ -d "$root" ] && [ -w "$root" ] || continue
    free_kb=$(df -Pk "$root" 2>/dev/null | awk 'NR == 2 { print $4 }')
    [ "${free_kb:-0}" -ge "$needed_kb" ] || continue
    tests_tmp=$(mktemp -d "$root/corvelle-tests-XXXXXX") || continue
    break
done
if [ -n "$tests_tmp" ]; then
    # As /tmp: a probe run as an unprivileged user must reach its folder.
    chmod 1777 "$tests_tmp"
    trap 'rm -rf "$tests_tmp"' EXIT
    trap 'exit 130' INT TERM
    echo "Temporary files of the tests go to $tests_tmp (memory)."
    export TMPDIR="$tests_tmp"
else
    echo "No memory file system with $((needed_kb / 1024)) MB free: temporary files of the tests go to ${TMPDIR:-/tmp}."
fi

# The browser cases depend on an engine whose timing under a loaded machine
# now and then misses a step; a failed case runs once more, and a case that
# passed only then is named at the end, so that it is looked into.
status=0
ctest --output-on-failure --parallel "$(nproc)" --timeout 300 --repeat until-pass:2 || status=$?
retried=$(awk '/^[0-9]+\/[0-9]+ Testing: / { name = $3 } /^Test Failed\./ { print "  " name }' \
    Testing/Temporary/LastTest.log 2>/dev/null | sort -u)
if [ "$status" -eq 0 ] && [ -n "$retried" ]; then
    echo "Passed only when run a second time:"
    echo "$retried"
fi
exit "$status"
