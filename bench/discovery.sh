#!/usr/bin/env bash
# CTest discovery and a failing run of 1,000 tests, beside GoogleTest, in one interleaved run:
#   - discovery: the step that runs after each build (vesk_discover_tests' listing and the CMake
#     script that writes the CTest file, against gtest_discover_tests'), run exactly as the build
#     runs it;
#   - loading: `ctest -N` of a directory that includes nothing but the generated file;
#   - a failing run: 1,000 tests that each fail one check (bench/many_tests.cpp and
#     bench/gtest_many.cpp with VESK_BENCH_FAIL=1), wall and CPU time, output to a pipe; and the
#     same tests passing, the floor of what the failures add.
# Every round runs each program once, in turn; a row shows the medians of its rounds.
#
# Usage: bash bench/discovery.sh
# Environment: VESK_BENCH_BUILD_DIR (default: the bench preset's build/bench), VESK_BENCH_RUNS
# (rounds, default 15).
set -euo pipefail
shopt -s inherit_errexit
cd "$(dirname "$0")/.."

build_dir=${VESK_BENCH_BUILD_DIR:-build/bench}
runs=${VESK_BENCH_RUNS:-15}

cmake --preset bench -B "$build_dir" -DVESK_BENCH_DISCOVERY=ON >/dev/null
cmake --build "$build_dir" --target discovery_vesk discovery_gtest >/dev/null
bin=$(cd "$build_dir/bench" && pwd)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The command the build runs after linking `target`: the last one of its link edge.
post_build() {
  local line
  line=$(ninja -C "$build_dir" -t commands "bench/$1" | tail -1)
  echo "cd ${line##* && cd }"
}
vesk_discovery=$(post_build discovery_vesk)
gtest_discovery=$(post_build discovery_gtest)

# A CTest directory of each that reads the generated file alone.
for name in vesk gtest; do
  mkdir -p "$work/ctest_$name"
done
echo "include(\"$bin/discovery_vesk_vesk_1_include.cmake\")" >"$work/ctest_vesk/CTestTestfile.cmake"
echo "include(\"$bin/discovery_gtest[1]_include.cmake\")" >"$work/ctest_gtest/CTestTestfile.cmake"

# time_of COMMAND: "wall cpu" in seconds (CPU: user + system of the command and its children).
time_of() {
  local TIMEFORMAT='%3R %3U %3S'
  { time bash -c "$1" >/dev/null 2>&1 || true; } 2>"$work/time"
  awk '{ printf "%.3f %.3f\n", $1, $2 + $3 }' "$work/time"
}

declare -A rows=(
  [discovery_vesk]=$vesk_discovery
  [discovery_gtest]=$gtest_discovery
  [load_vesk]="ctest -N --test-dir $work/ctest_vesk"
  [load_gtest]="ctest -N --test-dir $work/ctest_gtest"
  [failing_vesk]="VESK_BENCH_FAIL=1 $bin/discovery_vesk | cat"
  [failing_gtest]="VESK_BENCH_FAIL=1 $bin/discovery_gtest | cat"
  [passing_vesk]="$bin/discovery_vesk | cat"
  [passing_gtest]="$bin/discovery_gtest | cat"
)
order=(discovery_vesk discovery_gtest load_vesk load_gtest failing_vesk failing_gtest passing_vesk
       passing_gtest)

# Both lists must hold the 1,000 tests, and both runs fail them all.
for name in vesk gtest; do
  count=$(ctest -N --test-dir "$work/ctest_$name" | sed -n 's/^Total Tests: //p')
  [[ $count -eq 1000 ]] || { echo "ctest -N lists $count tests of $name, not 1000" >&2; exit 1; }
done
VESK_BENCH_FAIL=1 "$bin/discovery_vesk" >"$work/vesk.out" 2>&1 || true
grep -q '^test result: FAILED. 0 passed; 1000 failed' "$work/vesk.out" ||
  { echo "discovery_vesk does not fail its 1000 tests" >&2; exit 1; }
VESK_BENCH_FAIL=1 "$bin/discovery_gtest" >"$work/gtest.out" 2>&1 || true
grep -q '^1000 FAILED TESTS' "$work/gtest.out" ||
  { echo "discovery_gtest does not fail its 1000 tests" >&2; exit 1; }

declare -A walls cpus
for ((round = 0; round < runs; round++)); do
  for row in "${order[@]}"; do
    read -r wall cpu <<<"$(time_of "${rows[$row]}")"
    walls[$row]+="$wall "
    cpus[$row]+="$cpu "
  done
done

median() { tr ' ' '\n' <<<"$1" | grep . | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
printf '%-10s %12s %12s %12s %12s %8s %8s\n' row "vesk wall" "gtest wall" "vesk cpu" "gtest cpu" wall× cpu×
for row in discovery load failing passing; do
  vw=$(median "${walls[${row}_vesk]}")
  gw=$(median "${walls[${row}_gtest]}")
  vc=$(median "${cpus[${row}_vesk]}")
  gc=$(median "${cpus[${row}_gtest]}")
  printf '%-10s %12s %12s %12s %12s %8.2f %8.2f\n' "$row" "$vw" "$gw" "$vc" "$gc" \
    "$(bc -l <<<"$vw / $gw")" "$(bc -l <<<"$vc / $gc")"
done
