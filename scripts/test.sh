#!/bin/sh
# Sets everything up, builds and runs every test.
set -eu
cd "$(dirname "$0")/.."

./scripts/build.sh
# CTest starts the longest cases first once it knows their times; a build
# that has never run its tests borrows the times kept here.
history=build/Testing/Temporary/CTestCostData.txt
if [ ! -f "$history" ]; then
    mkdir -p build/Testing/Temporary
    cp scripts/test-costs.txt "$history"
fi
cd build
ctest --output-on-failure --parallel "$(nproc)" --timeout 300
