#!/usr/bin/env bash
# `quirn evaluate` of a full listing (sim/listings/memory_full.DAT, 891
# intervals) against the plain Python evaluator bench/yardstick_evaluate.py,
# each as a whole process: exec, reading, the evaluation, writing every file
# (quirn syncing them, the yardstick not). The two run in pairs, alternating,
# each run in a fresh working folder, after one warm-up run of each; wall
# and CPU (user + system, from the child's resource usage) per run.
# Goal: quirn at least 25 times faster than the yardstick (median wall).
#   bench/evaluate_vs_python.sh [BUILD] [RUNS]     (default: build 21)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD="${1:-build}"
RUNS="${2:-21}"
case "$BUILD" in /*) ;; *) BUILD="$PWD/$BUILD" ;; esac
QUIRN="$BUILD/bin/quirn"
YARDSTICK="$PWD/bench/yardstick_evaluate.py"
LISTING="$PWD/sim/listings/memory_full.DAT"
[ -x "$QUIRN" ] || { echo "no $QUIRN: build the target quirn first" >&2; exit 1; }
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT

# The timing runs in one small driver, so that each child's wall time is
# spawn to reaped and its CPU time is exact (wait4), not the 10 ms steps of
# /usr/bin/time.
python3 - "$WORK" "$RUNS" "$QUIRN" "$YARDSTICK" "$LISTING" <<'EOF'
import os, statistics, sys, tempfile, time

work, runs, quirn, yardstick, listing = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4], sys.argv[5]
programs = {
    "quirn evaluate": [quirn, "evaluate", "--no-history", listing],
    "yardstick (python3)": [sys.executable, yardstick, listing],
}
null = os.open(os.devnull, os.O_WRONLY)

def run(argv):
    folder = tempfile.mkdtemp(dir=work)
    actions = [(os.POSIX_SPAWN_DUP2, null, 1), (os.POSIX_SPAWN_DUP2, null, 2)]
    start = time.perf_counter()
    os.chdir(folder)
    pid = os.posix_spawn(argv[0], argv, os.environ, file_actions=actions)
    _, status, usage = os.wait4(pid, 0)
    wall = time.perf_counter() - start
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit("%s failed in %s" % (" ".join(argv), folder))
    return wall * 1000, (usage.ru_utime + usage.ru_stime) * 1000

for argv in programs.values():
    run(argv)
times = {name: [] for name in programs}
for _ in range(runs):
    for name, argv in programs.items():
        times[name].append(run(argv))

print("memory_full.DAT, whole process, %d paired runs (ms): min / median / max" % runs)
medians = {}
for name, samples in times.items():
    walls = sorted(w for w, _ in samples)
    cpus = sorted(c for _, c in samples)
    medians[name] = (statistics.median(walls), statistics.median(cpus))
    print("  %-20s wall %7.2f / %7.2f / %7.2f   CPU %7.2f / %7.2f / %7.2f"
          % (name, walls[0], medians[name][0], walls[-1], cpus[0], medians[name][1], cpus[-1]))
q, y = medians["quirn evaluate"], medians["yardstick (python3)"]
print("  yardstick / quirn, ratio of medians: wall %.1f, CPU %.1f (goal: at least 25)" % (y[0] / q[0], y[1] / q[1]))
EOF
