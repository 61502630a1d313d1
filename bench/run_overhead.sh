#!/usr/bin/env bash
# The runner's per-test overhead, measured side by side in one go against:
#   - a bare floor (bench/floor.cpp: a std::thread per test, output into a string, a line each),
#   - GoogleTest running the same 10,000 trivial tests (bench/gtest_many.cpp),
# and, for 64 tests that each sleep 20 ms, how close the runner, GoogleTest and `ctest -j16`
# (one process per test) come to the ideal 64 x 20 ms / threads.
#
# Usage: bash bench/run_overhead.sh
# Environment: VESK_BENCH_BUILD_DIR (default: the bench preset's build/bench), VESK_BENCH_RUNS
# (timed runs per program, default 10), VESK_BENCH_NO_HYPERFINE=1 (time with a date loop instead).
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=${VESK_BENCH_BUILD_DIR:-build/bench}
runs=${VESK_BENCH_RUNS:-10}
threads=$(nproc)
ctest_jobs=16

cmake --preset bench -B "$build_dir" >/dev/null
cmake --build "$build_dir" --target floor gtest_many overhead_ten_thousand overhead_sleepers \
  >/dev/null
bin=$build_dir/bench

if ! command -v hyperfine >/dev/null && command -v apt-get >/dev/null; then
  apt-get install -y -qq hyperfine >/dev/null 2>&1 || true
fi

use_hyperfine=
if [ -z "${VESK_BENCH_NO_HYPERFINE:-}" ] && command -v hyperfine >/dev/null; then use_hyperfine=1; fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# One CTest project whose 64 tests are each a process sleeping 20 ms.
mkdir -p "$work/ctest"
cat >"$work/ctest/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.25)
project(sleepers NONE)
enable_testing()
foreach(i RANGE 63)
  add_test(NAME sleep_${i} COMMAND sleep 0.02)
endforeach()
CMAKE
cmake -S "$work/ctest" -B "$work/ctest/build" >/dev/null

# measure NAME COMMAND: prints "mean_seconds min_seconds" of $runs runs, after one warm-up run.
# Standard output goes to a pipe, as it would to a CI log reader.
measure() {
  local name=$1 command=$2
  if [ -n "$use_hyperfine" ]; then
    hyperfine --style none --warmup 1 --runs "$runs" --output=pipe \
      --export-json "$work/$name.json" "$command" >/dev/null 2>"$work/$name.log"
    python3 -c 'import json,sys; r=json.load(open(sys.argv[1]))["results"][0]; print(r["mean"], r["min"])' \
      "$work/$name.json"
  else
    bash -c "$command" | cat >/dev/null
    local total=0 best= start elapsed
    for _ in $(seq "$runs"); do
      start=$(date +%s%N)
      bash -c "$command" | cat >/dev/null
      elapsed=$(($(date +%s%N) - start))
      total=$((total + elapsed))
      if [ -z "$best" ] || [ "$elapsed" -lt "$best" ]; then best=$elapsed; fi
    done
    python3 -c 'import sys; print(int(sys.argv[1]) / int(sys.argv[2]) / 1e9, int(sys.argv[3]) / 1e9)' \
      "$total" "$runs" "$best"
  fi
}

declare -A mean minimum
run() {
  local name=$1 command=$2 result
  result=$(measure "$name" "$command")
  mean[$name]=${result% *}
  minimum[$name]=${result#* }
}

echo "machine: $threads processors; $runs timed runs each ($([ -n "$use_hyperfine" ] && echo hyperfine || echo date loop))"
run runner_10k "$bin/overhead_ten_thousand"
run runner_10k_t1 "$bin/overhead_ten_thousand --test-threads 1"
run floor_10k "$bin/floor --threads $threads"
run floor_10k_t1 "$bin/floor --threads 1"
run gtest_10k "$bin/gtest_many"
run runner_sleep "$bin/overhead_sleepers"
run gtest_sleep "$bin/gtest_many --sleep"
run ctest_sleep "ctest --test-dir $work/ctest/build -j$ctest_jobs"

python3 - "$threads" "$ctest_jobs" \
  "${mean[runner_10k]}" "${minimum[runner_10k]}" "${mean[runner_10k_t1]}" "${minimum[runner_10k_t1]}" \
  "${mean[floor_10k]}" "${minimum[floor_10k]}" "${mean[floor_10k_t1]}" "${minimum[floor_10k_t1]}" \
  "${mean[gtest_10k]}" "${minimum[gtest_10k]}" \
  "${mean[runner_sleep]}" "${minimum[runner_sleep]}" "${mean[gtest_sleep]}" "${minimum[gtest_sleep]}" \
  "${mean[ctest_sleep]}" "${minimum[ctest_sleep]}" <<'PYTHON'
import math, sys
threads, jobs = int(sys.argv[1]), int(sys.argv[2])
v = [float(x) for x in sys.argv[3:]]
names = ["runner_10k", "runner_10k_t1", "floor_10k", "floor_10k_t1", "gtest_10k",
         "runner_sleep", "gtest_sleep", "ctest_sleep"]
mean = {n: v[2 * i] for i, n in enumerate(names)}
low = {n: v[2 * i + 1] for i, n in enumerate(names)}

print("\n10,000 trivial tests            mean s    min s   us/test")
rows = [("runner, %d threads" % threads, "runner_10k"), ("runner, 1 thread", "runner_10k_t1"),
        ("floor, %d threads" % threads, "floor_10k"), ("floor, 1 thread", "floor_10k_t1"),
        ("GoogleTest (serial)", "gtest_10k")]
for label, key in rows:
    print("  %-28s %8.3f %8.3f %9.1f" % (label, mean[key], low[key], mean[key] / 1e4 * 1e6))
print("  runner / floor, %d threads:   %.2f" % (threads, mean["runner_10k"] / mean["floor_10k"]))
print("  runner / floor, 1 thread:     %.2f" % (mean["runner_10k_t1"] / mean["floor_10k_t1"]))
print("  runner / GoogleTest:          %.2f" % (mean["runner_10k"] / mean["gtest_10k"]))

print("\n64 tests sleeping 20 ms         mean s    ideal s   ratio  us/test over ideal")
for label, key, lanes in [("runner, %d threads" % threads, "runner_sleep", threads),
                          ("GoogleTest (serial)", "gtest_sleep", 1),
                          ("ctest -j%d (a process each)" % jobs, "ctest_sleep", jobs)]:
    ideal = math.ceil(64 / lanes) * 0.020
    print("  %-28s %8.3f %9.3f %7.2f %9.1f" % (label, mean[key], ideal, mean[key] / ideal,
                                              (mean[key] - ideal) / 64 * 1e6))
PYTHON
