#!/usr/bin/env bash
# What capture costs: a passing test printing 100 MB (printf and std::cout, in 40-byte and 4 KB
# writes), captured by the runner, shown with --show-output, and let through with --no-capture,
# each against the same program writing the same bytes the same way to /dev/null without a runner
# (bare). Runs are interleaved, so a busy machine slows every program alike; the table gives
# medians of the rounds and, for each ratio, the range of the rounds' own ratios. Also reports the
# peak memory of the captured and --show-output runs.
#
# Usage: bash bench/run_capture.sh
# Environment: VESK_BENCH_BUILD_DIR (default: the bench preset's build/bench), VESK_BENCH_RUNS
# (interleaved rounds, default 5), VESK_CAPTURE_BASELINE (another build's capture_print, measured
# in the same rounds as "before").
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=${VESK_BENCH_BUILD_DIR:-build/bench}
runs=${VESK_BENCH_RUNS:-5}
cmake --preset bench -B "$build_dir" >/dev/null
cmake --build "$build_dir" --target capture_print >/dev/null
program=$build_dir/bench/capture_print

python3 - "$program" "$runs" "${VESK_CAPTURE_BASELINE:-}" <<'PYTHON'
import os, statistics, subprocess, sys, time

program, runs, baseline = sys.argv[1], int(sys.argv[2]), sys.argv[3]
captured_bytes = 100_000_000
# Label, test, goal of captured / bare.
kinds = [("printf, 40-byte calls", "print::printf_40", 1.5),
         ("printf, 4 KB calls", "print::printf_4k", 3.0),
         ("std::cout, 40-byte writes", "print::cout_40", 1.5),
         ("std::cout, 4 KB writes", "print::cout_4k", 3.0)]
modes = {"bare": ["--bare"], "captured": ["--exact"], "shown": ["--show-output", "--exact"],
         "no-capture": ["--no-capture", "--exact"]}
# Each mode's ratio to the bare run, and its goal (None: the kind's own).
ratios = [("captured", None), ("shown", 1.5), ("no-capture", 1.5)]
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

median = lambda key: statistics.median(times[key])

def ratio_text(build, kind, mode):
    """The ratio of the medians, and the range of the rounds' ratios."""
    bare = times[(build, kind, "bare")]
    each = [t / b for t, b in zip(times[(build, kind, mode)], bare)]
    return "%.2fx (%.2f-%.2f)" % (median((build, kind, mode)) / median((build, kind, "bare")),
                                  min(each), max(each))

print("%d interleaved rounds; median seconds; bare: the same writes to /dev/null, no runner,"
      " by the same build; ratios to bare: of the medians (range of the rounds)" % runs)
for build in builds:
    print("\n%s: %s" % (build, builds[build]))
    print("%-26s %7s %8s %7s %10s  %-26s %-26s %-26s" %
          ("100 MB through", "bare", "captured", "shown", "no-capture", "captured/bare (goal)",
           "shown/bare (goal)", "no-capture/bare (goal)"))
    for label, kind, goal in kinds:
        cells = [median((build, kind, mode)) for mode in modes]
        texts = ["%s <=%.1f" % (ratio_text(build, kind, mode), mode_goal or goal)
                 for mode, mode_goal in ratios]
        print("%-26s %7.3f %8.3f %7.3f %10.3f  %-26s %-26s %-26s" % tuple([label] + cells + texts))
    print("peak memory (goal <= 1.25 x captured bytes + 10 MB = %.0f MB)" %
          ((1.25 * captured_bytes) / 1e6 + 10))
    for label, kind, _ in kinds:
        cap = max(peaks[(build, kind, "captured")])
        shown = max(peaks[(build, kind, "shown")])
        print("  %-26s captured %6.1f MB = %.2f x, shown %6.1f MB = %.2f x" %
              (label, cap / 1e6, cap / captured_bytes, shown / 1e6, shown / captured_bytes))
PYTHON
