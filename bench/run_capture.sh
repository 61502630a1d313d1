#!/usr/bin/env bash
# What capture costs: a passing test printing 100 MB (printf in 40-byte calls, std::cout in
# 40-byte and 4 KB writes), captured by the runner, against the same program writing the same
# bytes the same way to /dev/null without a runner (and, for reference, the runner with
# --no-capture, where every call is one write to the descriptor). Runs are interleaved, so a
# busy machine slows every program alike; also reports the peak memory of each captured run.
#
# Usage: bash bench/run_capture.sh
# Environment: VESK_BENCH_BUILD_DIR (default: the bench preset's build/bench), VESK_BENCH_RUNS
# (interleaved rounds, default 3).
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=${VESK_BENCH_BUILD_DIR:-build/bench}
runs=${VESK_BENCH_RUNS:-3}
cmake --preset bench -B "$build_dir" >/dev/null
cmake --build "$build_dir" --target capture_print >/dev/null
program=$build_dir/bench/capture_print

python3 - "$program" "$runs" <<'PYTHON'
import os, resource, subprocess, sys, time

program, runs = sys.argv[1], int(sys.argv[2])
captured_bytes = 100_000_000
kinds = [("printf, 40-byte calls", "print::printf_40", 1.5),
         ("std::cout, 40-byte writes", "print::cout_40", 1.5),
         ("std::cout, 4 KB writes", "print::cout_4k", 3.0)]
modes = {"bare": ["--bare"], "captured": ["--exact"], "no-capture": ["--no-capture", "--exact"]}

def run(args):
    """Wall seconds and peak resident kilobytes of one run, standard output to /dev/null."""
    with open(os.devnull, "wb") as null:
        start = time.perf_counter()
        child = subprocess.Popen([program] + args, stdout=null)
        _, status, usage = os.wait4(child.pid, 0)
        elapsed = time.perf_counter() - start
    if status != 0:
        sys.exit("%s exited with status %d" % (" ".join(args), status))
    return elapsed, usage.ru_maxrss

times = {(k, m): [] for _, k, _ in kinds for m in modes}
peaks = {k: [] for _, k, _ in kinds}
for _ in range(runs):
    for _, kind, _ in kinds:
        for mode, args in modes.items():
            elapsed, peak = run(args + [kind])
            times[(kind, mode)].append(elapsed)
            if mode == "captured":
                peaks[kind].append(peak)

print("%d interleaved rounds; mean seconds (min)" % runs)
print("%-27s %15s %15s %15s %9s %6s %12s" %
      ("100 MB through", "bare", "captured", "no-capture", "cap/bare", "goal", "no-cap/cap"))
for label, kind, goal in kinds:
    mean = {m: sum(times[(kind, m)]) / runs for m in modes}
    low = {m: min(times[(kind, m)]) for m in modes}
    print("%-27s %7.3f (%.3f) %7.3f (%.3f) %7.3f (%.3f) %8.2fx %5.1fx %11.2fx" %
          (label, mean["bare"], low["bare"], mean["captured"], low["captured"],
           mean["no-capture"], low["no-capture"], mean["captured"] / mean["bare"], goal,
           mean["no-capture"] / mean["captured"]))

print("\npeak memory of the captured run (goal <= 1.25 x captured bytes + 10 MB = %.0f MB)" %
      ((1.25 * captured_bytes) / 1e6 + 10))
for label, kind, _ in kinds:
    peak = max(peaks[kind]) * 1024
    print("  %-27s %7.1f MB = %.2f x captured bytes" % (label, peak / 1e6, peak / captured_bytes))
PYTHON
