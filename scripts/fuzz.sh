#!/bin/sh
# Builds the fuzz targets of fuzz/ apart from the main build (build-fuzz,
# clang, AddressSanitizer and UndefinedBehaviorSanitizer, libFuzzer) and runs
# each for SECONDS (default 60) from its seeds in fuzz/corpus/<name>/.
# Findings (crash-*, timeout-*, oom-*, leak-*) land in build-fuzz/findings/<name>/.
#   scripts/fuzz.sh [SECONDS] [TARGET...]
set -eu
cd "$(dirname "$0")/.."

SECONDS_EACH=${1:-60}
[ $# -gt 0 ] && shift

./scripts/install-deps.sh

# clang with libFuzzer and the sanitizer run-times; the main build does not need them.
PACKAGES="clang libclang-rt-14-dev"
missing=""
for package in $PACKAGES; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "ok installed$" || missing="$missing $package"
done
if [ -n "$missing" ]; then
    echo "Installing:$missing"
    SUDO=""
    [ "$(id -u)" -ne 0 ] && SUDO="sudo"
    export DEBIAN_FRONTEND=noninteractive
    $SUDO apt-get update -q
    # shellcheck disable=SC2086
    $SUDO apt-get install -y -q --no-install-recommends $missing
fi

# Both compilers are clang: the vendored SQLite is C, and its coverage steers
# the word-index target through the engine's own query parser.
cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCORVELLE_SANITIZE=ON -DCORVELLE_FUZZ=ON
cmake --build build-fuzz --target fuzzers -j "${FUZZ_JOBS:-4}"

if [ $# -gt 0 ]; then
    targets="$*"
else
    targets=$(cd fuzz && ls ./*_fuzz.cpp | sed 's|^\./||; s|_fuzz\.cpp$||')
fi

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
failed=""
for target in $targets; do
    corpus="build-fuzz/corpus/$target"
    findings="build-fuzz/findings/$target"
    mkdir -p "$corpus" "$findings"
    echo "== $target: $SECONDS_EACH s"
    # The seeds stay as they are in the tree; what the fuzzer adds goes to build-fuzz.
    if ! "build-fuzz/fuzz/${target}_fuzz" "$corpus" "fuzz/corpus/$target" \
        -max_total_time="$SECONDS_EACH" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
        -artifact_prefix="$findings/" -print_final_stats=1 >"$findings/log.txt" 2>&1; then
        failed="$failed $target"
        tail -n 40 "$findings/log.txt"
    fi
    grep -E "^(stat::number_of_executed_units|stat::new_units_added)" "$findings/log.txt" || true
done

if [ -n "$failed" ]; then
    echo "Findings in:$failed (inputs in build-fuzz/findings/)" >&2
    exit 1
fi
echo "No findings."
