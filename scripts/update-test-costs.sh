#!/bin/sh
# Writes scripts/test-costs.txt from the cost history of build/, which must
# have run every test: the names CTest lists now and each one's mean time.
set -eu
cd "$(dirname "$0")/.."

history=build/Testing/Temporary/CTestCostData.txt
[ -f "$history" ] || { echo "no cost history in build/: run the tests first" >&2; exit 1; }
(cd build && ctest -N) | sed -n 's/^ *Test *#[0-9]*: //p' | LC_ALL=C sort >build/test-names.txt
# The failures after "---" would make a fresh build start those first.
sed '/^---$/,$d' "$history" | LC_ALL=C sort | LC_ALL=C join - build/test-names.txt |
    awk '{ printf "%s 1 %.2f\n", $1, $3 }' >scripts/test-costs.txt
rm build/test-names.txt
echo "$(wc -l <scripts/test-costs.txt) of $(cd build && ctest -N | sed -n 's/^Total Tests: //p') tests have a cost"
