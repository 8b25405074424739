#!/bin/sh
# Where the build's time goes, read from ninja's log of a build folder.
#   scripts/build-times.sh [BUILD_FOLDER] [--all]
# Prints the summed step time per folder and kind (library objects, test
# objects, precompiled headers, moc, links, other), then the 15 slowest steps.
# By default only the last ninja run counts (a clean build, or the rebuild
# just made); --all takes the newest entry of every output in the log.
# Step times are wall-clock times of each step: on a busy machine they grow
# with the load, so compare summed times taken under similar load.
set -eu
cd "$(dirname "$0")/.."

folder=build
all=0
for arg in "$@"; do
    case "$arg" in
        --all) all=1 ;;
        -h|--help) sed -n '2,9p' "$0"; exit 0 ;;
        *) folder=$arg ;;
    esac
done
log="$folder/.ninja_log"
[ -f "$log" ] || { echo "build-times: no $log (build first)" >&2; exit 1; }

exec python3 - "$log" "$all" <<'EOF'
import os, re, signal, sys
from collections import defaultdict

signal.signal(signal.SIGPIPE, signal.SIG_DFL)
log, take_all = sys.argv[1], sys.argv[2] == "1"
# Some steps name their outputs by absolute path too.
prefix = os.path.dirname(os.path.abspath(log)) + "/"
runs, run = [], []
last_end = -1
with open(log) as f:
    for line in f:
        if line.startswith("#"):
            continue
        parts = line.rstrip("\n").split("\t")
        if len(parts) < 5:
            continue
        start, end, output, cmdhash = int(parts[0]), int(parts[1]), parts[3], parts[4]
        if output.startswith(prefix):
            output = output[len(prefix):]
        # Ninja writes a step when it ends, and each run's clock starts at 0:
        # an end time that goes back starts a new run.
        if end < last_end:
            runs.append(run)
            run = []
        last_end = end
        run.append((start, end, output, cmdhash))
runs.append(run)

# One step may have several outputs (moc: relative and absolute names): count it once.
newest = {}
for r in (runs if take_all else runs[-1:]):
    seen = set()
    for start, end, output, cmdhash in r:
        if (start, end, cmdhash) in seen:
            continue
        seen.add((start, end, cmdhash))
        newest[output] = (start, end)
steps = [(end - start, output) for output, (start, end) in newest.items()]
if not steps:
    sys.exit("build-times: the log holds no steps")

def classify(output):
    objects = re.match(r"(.*?)/?CMakeFiles/([^/]+)\.dir/", output)
    autogen = re.match(r"(.*?)/?[^/]+_autogen(/|$)", output)
    if autogen or "_autogen/" in output:
        where, kind = (objects or autogen).group(1), "moc"
    elif objects and "cmake_pch" in output:
        where, kind = objects.group(1), "pch"
    elif objects and output.endswith(".o"):
        target = objects.group(2)
        # servers_agent_suites runs the repository's agent tests again.
        test = re.search(r"(^|_)(test(s|support)?|suites)($|_)", target)
        where, kind = objects.group(1), "test objects" if test else "library objects"
    elif output.endswith((".a", ".so")) or "." not in output.rsplit("/", 1)[-1]:
        where, kind = output.rsplit("/", 1)[0] if "/" in output else ".", "links"
    else:
        where, kind = ".", "other"
    where = where or "."
    if where.startswith("third_party"):
        where = "third_party"
    return where, kind

table = defaultdict(lambda: defaultdict(float))
kinds = ["library objects", "test objects", "pch", "moc", "links", "other"]
for ms, output in steps:
    where, kind = classify(output)
    table[where][kind] += ms / 1000.0

total = sum(ms for ms, _ in steps) / 1000.0
wall = (max(e for s, e in newest.values()) - min(s for s, e in newest.values())) / 1000.0
print(f"{len(steps)} steps, summed step time {total/60:.1f} min, wall {wall/60:.1f} min "
      f"({'whole log' if take_all else 'last run'})")
print()
head = f"{'folder':<18}" + "".join(f"{k:>16}" for k in kinds) + f"{'total':>10}"
print(head)
print("-" * len(head))
for where in sorted(table, key=lambda w: -sum(table[w].values())):
    row = table[where]
    print(f"{where:<18}" + "".join(f"{row[k]:>15.0f}s" if row[k] else f"{'':>16}" for k in kinds)
          + f"{sum(row.values()):>9.0f}s")
sums = {k: sum(table[w][k] for w in table) for k in kinds}
print("-" * len(head))
print(f"{'all':<18}" + "".join(f"{sums[k]:>15.0f}s" for k in kinds) + f"{total:>9.0f}s")
print(f"{'share':<18}" + "".join(f"{100*sums[k]/total:>15.0f}%" for k in kinds))
print()
print("15 slowest steps:")
for ms, output in sorted(steps, reverse=True)[:15]:
    print(f"{ms/1000.0:8.1f}s  {output}")
EOF
