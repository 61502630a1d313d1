#!/usr/bin/env bash
# What a thread left behind by its test costs while it keeps printing: a detached thread writes
# 4 KB pieces through std::cout for as long as the process lives, while a later test waits 2 s.
# Its bytes are no test's output any more, so they go to the descriptors (here /dev/null) and the
# peak memory of the run stays that of the same run without the printer (goal: within 10 MB), in
# the pretty and the JSON format.
#
# Usage: bash bench/run_stray.sh
# Environment: VESK_BENCH_BUILD_DIR (default: the bench preset's build/bench), VESK_STRAY_SECONDS
# (how long the later test waits, default 2).
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=${VESK_BENCH_BUILD_DIR:-build/bench}
cmake --preset bench -B "$build_dir" >/dev/null
cmake --build "$build_dir" --target stray_print >/dev/null
program=$build_dir/bench/stray_print

python3 - "$program" <<'PYTHON'
import os, subprocess, sys

program = sys.argv[1]
env = dict(os.environ, VESK_BOOTSTRAP="1")
formats = {"pretty": [], "json": ["-Zunstable-options", "--format", "json"]}
runs = {"quiet": ["--skip", "stray::leaves_a_printer"], "printer": []}

def peak(args):
    """Peak resident bytes of one run, both standard streams to /dev/null."""
    with open(os.devnull, "wb") as null:
        child = subprocess.Popen([program, "--test-threads", "2"] + args, stdout=null,
                                 stderr=null, env=env)
        _, status, usage = os.wait4(child.pid, 0)
    if status != 0:
        sys.exit("%s %s exited with status %d" % (program, " ".join(args), status))
    return usage.ru_maxrss * 1024

print("peak memory, goal: the printer's run within 10 MB of the quiet one")
for name, format_args in formats.items():
    quiet, printer = (peak(format_args + runs[run]) for run in ("quiet", "printer"))
    verdict = "ok" if printer - quiet <= 10e6 else "OVER"
    print("  %-7s quiet %7.1f MB, printer %7.1f MB: %+7.1f MB  %s" %
          (name, quiet / 1e6, printer / 1e6, (printer - quiet) / 1e6, verdict))
PYTHON
