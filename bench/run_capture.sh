#!/usr/bin/env bash
# What capture costs: a passing test printing 100 MB (printf in 40-byte calls, std::cout in
# 40-byte and 4 KB writes), captured by the runner, against the same program writing the same
# bytes the same way to /dev/null without a runner; the same run with --show-output against the
# captured one; and, for reference, the runner with --no-capture, where every call is one write to
# the descriptor. Runs are interleaved, so a busy machine slows every program alike; also reports
# the peak memory of the captured and --show-output runs.
#
# Usage: bash bench/run_capture.sh
# Environment: VESK_BENCH_BUILD_DIR (default: the bench preset's build/bench), VESK_BENCH_RUNS
# (interleaved rounds, default 3), VESK_CAPTURE_BASELINE (another build's capture_print, measured
# in the same rounds as "before").
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=${VESK_BENCH_BUILD_DIR:-build/bench}
runs=${VESK_BENCH_RUNS:-3}
cmake --preset bench -B "$build_dir" >/dev/null
cmake --build "$build_dir" --target capture_print >/dev/null
program=$build_dir/bench/capture_print

python3 - "$program" "$runs" "${VESK_CAPTURE_BASELINE:-}" <<'PYTHON'
import os, subprocess, sys, time

program, runs, baseline = sys.argv[1], int(sys.argv[2]), sys.argv[3]
captured_bytes = 100_000_000
kinds = [("printf, 40-byte calls", "print::printf_40", 1.5),
         ("std::cout, 40-byte writes", "print::cout_40", 1.5),
         ("std::cout, 4 KB writes", "print::cout_4k", 3.0)]
modes = {"bare": ["--bare"], "captured": ["--exact"], "shown": ["--show-output", "--exact"],
         "no-capture": ["--no-capture", "--exact"]}
builds = {"after": program}
if baseline:
    builds["before"] = baseline

def run(binary, args):
    """Wall seconds and peak resident kilobytes of one run, standard output to /dev/null."""
    with open(os.devnull, "wb") as null:
        start = time.perf_counter()
        child = subprocess.Popen([binary] + args, stdout=null)
        _, status, usage = os.wait4(child.pid, 0)
        elapsed = time.perf_counter() - start
    if status != 0:
        sys.exit("%s %s exited with status %d" % (binary, " ".join(args), status))
    return elapsed, usage.ru_maxrss

times, peaks = {}, {}
# Each round starts the modes at a different one: on a virtual machine that hands freed memory
# back to its host, a run after one that used little memory pays the host's faults as well.
order = list(modes.items())
for round_index in range(runs):
    shift = round_index % len(order)
    for _, kind, _ in kinds:
        for build, binary in builds.items():
            for mode, args in order[shift:] + order[:shift]:
                elapsed, peak = run(binary, args + [kind])
                times.setdefault((build, kind, mode), []).append(elapsed)
                peaks.setdefault((build, kind, mode), []).append(peak * 1024)

mean = lambda key: sum(times[key]) / runs
print("%d interleaved rounds; mean seconds (min); bare: the same writes to /dev/null, no runner,"
      " by the same build" % runs)
for build in builds:
    print("\n%s: %s" % (build, builds[build]))
    print("%-27s %14s %14s %14s %14s %9s %5s %10s %5s" %
          ("100 MB through", "bare", "captured", "shown", "no-capture", "cap/bare", "goal",
           "shown/cap", "goal"))
    for label, kind, goal in kinds:
        row = [label]
        for mode in modes:
            key = (build, kind, mode)
            row += [mean(key), min(times[key])]
        bare, captured = mean((build, kind, "bare")), mean((build, kind, "captured"))
        shown = mean((build, kind, "shown"))
        print("%-27s %6.3f (%.3f) %6.3f (%.3f) %6.3f (%.3f) %6.3f (%.3f) %8.2fx %4.1fx %9.2fx %4.1fx"
              % tuple(row + [captured / bare, goal, shown / captured, 2.0]))
    print("peak memory (goal <= 1.25 x captured bytes + 10 MB = %.0f MB)" %
          ((1.25 * captured_bytes) / 1e6 + 10))
    for label, kind, _ in kinds:
        cap = max(peaks[(build, kind, "captured")])
        shown = max(peaks[(build, kind, "shown")])
        print("  %-27s captured %6.1f MB = %.2f x, shown %6.1f MB = %.2f x" %
              (label, cap / 1e6, cap / captured_bytes, shown / 1e6, shown / captured_bytes))
PYTHON
