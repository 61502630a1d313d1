#!/usr/bin/env bash
# Peak memory of the reports of one large output: a failing test that prints it, and a passing
# one shown with --show-output, in every format, and as the JUnit copy an engine asks for
# (XML_OUTPUT_FILE beside the pretty report). Each run's peak resident size is set against the
# goal of 1.25 x the output plus 10 MB; the report goes to /dev/null. Also the seconds taken.
#
# Usage: bash bench/report_memory.sh
# Environment: VESK_BENCH_BUILD_DIR (default: the bench preset's build/bench),
# VESK_BENCH_OUTPUT_BYTES (default 1000000000), VESK_REPORT_MEMORY_PROGRAM (another build's
# report_memory, measured instead of this one's).
set -euo pipefail
cd "$(dirname "$0")/.."

program=${VESK_REPORT_MEMORY_PROGRAM:-}
if [ -z "$program" ]; then
  build_dir=${VESK_BENCH_BUILD_DIR:-build/bench}
  cmake --preset bench -B "$build_dir" >/dev/null
  cmake --build "$build_dir" --target report_memory >/dev/null
  program=$build_dir/bench/report_memory
fi

python3 - "$program" "${VESK_BENCH_OUTPUT_BYTES:-1000000000}" <<'PYTHON'
import os, subprocess, sys, tempfile, time

program, output_bytes = sys.argv[1], int(sys.argv[2])
formats = {"pretty": [], "terse": ["-q"], "json": ["-Zunstable-options", "--format", "json"],
           "junit": ["-Zunstable-options", "--format", "junit"], "XML_OUTPUT_FILE": []}
cases = {"failing": ["--exact", "output::fails"],
         "passing, shown": ["--show-output", "--exact", "output::passes"]}
goal = 1.25 * output_bytes + 10e6

def run(args, env):
    """Wall seconds, peak resident bytes and exit status of one run, the report to /dev/null."""
    with open(os.devnull, "wb") as null:
        start = time.perf_counter()
        child = subprocess.Popen([program] + args, stdout=null, env=env)
        _, status, usage = os.wait4(child.pid, 0)
    return time.perf_counter() - start, usage.ru_maxrss * 1024, os.waitstatus_to_exitcode(status)

print("output %.0f MB; goal: peak <= 1.25 x output + 10 MB = %.0f MB" % (output_bytes / 1e6,
                                                                        goal / 1e6))
print("%-16s %-15s %10s %8s %8s %6s" % ("format", "test", "peak MB", "x output", "seconds", "goal"))
missed = 0
with tempfile.TemporaryDirectory() as scratch:
    for name, format_args in formats.items():
        for case, case_args in cases.items():
            env = dict(os.environ, VESK_BOOTSTRAP="1", VESK_BENCH_OUTPUT_BYTES=str(output_bytes))
            if name == "XML_OUTPUT_FILE":
                env["XML_OUTPUT_FILE"] = os.path.join(scratch, "report.xml")
            seconds, peak, status = run(format_args + case_args, env)
            expected = 101 if case == "failing" else 0
            if status != expected:
                sys.exit("%s %s: status %d, expected %d" % (name, case, status, expected))
            met = peak <= goal
            missed += not met
            print("%-16s %-15s %10.1f %8.2f %8.2f %6s" % (name, case, peak / 1e6, peak / output_bytes,
                                                         seconds, "met" if met else "MISSED"))
sys.exit(1 if missed else 0)
PYTHON
