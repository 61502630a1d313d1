#!/usr/bin/env bash
# The per-test cost of process isolation against its floor, a bare fork and exec of the same
# executable: bench/many_tests with N trivial tests, run in one process and with
# VESK_TEST_ISOLATION=process on one thread; the difference per test is isolation's overhead, and
# bench/spawn_floor times N fork-and-execs of the same executable doing nothing (`--help`). The
# goal is an overhead of at most 1.5 times the floor.
#
# Usage: bash bench/isolation_overhead.sh
# Environment: VESK_BENCH_BUILD_DIR (default: the bench preset's build/bench), VESK_BENCH_TESTS
# (default 500).
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=${VESK_BENCH_BUILD_DIR:-build/bench}
tests=${VESK_BENCH_TESTS:-500}

if [ -z "${VESK_BENCH_BUILD_DIR:-}" ]; then cmake --preset bench -B "$build_dir" >/dev/null; fi
cmake --build "$build_dir" --target many_tests spawn_floor >/dev/null
bin=$build_dir/bench

now_ns() { date +%s%N; }

run_ns() {
  local start end
  start=$(now_ns)
  env -u VESK_TEST_ISOLATION VESK_BENCH_TESTS="$tests" "$@" "$bin/many_tests" --test-threads 1 \
    >/dev/null
  end=$(now_ns)
  echo $((end - start))
}

in_process=$(run_ns)
isolated=$(run_ns env VESK_TEST_ISOLATION=process)
floor=$(VESK_BENCH_TESTS=1 "$bin/spawn_floor" "$tests" "$bin/many_tests" --help)
overhead=$(((isolated - in_process) / tests))

echo "tests:                        $tests"
echo "in one process:               $((in_process / 1000000)) ms"
echo "isolated:                     $((isolated / 1000000)) ms"
echo "isolation overhead per test:  $((overhead / 1000)) us"
echo "bare fork + exec (floor):     $((floor / 1000)) us"
awk -v o="$overhead" -v f="$floor" 'BEGIN { printf "ratio:                        %.2fx (goal <= 1.5x)\n", o / f }'
