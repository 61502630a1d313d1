#!/usr/bin/env bash
# What including vesk costs a test source: the preprocessed line count and the compile time of a
# one-test file and of a 100-test file, beside an empty file, at -O0 -g and at -O2. Compiles only
# (no link), so it measures what the public headers and the registration macros cost.
#
# Usage: bash bench/compile_cost.sh
# Environment: CXX (default g++), VESK_BENCH_RUNS (compiles per figure, the median is shown;
# default 3), VESK_INCLUDE_DIR (the headers to measure, default this checkout's include/).
set -euo pipefail
shopt -s inherit_errexit
cd "$(dirname "$0")/.."

cxx=${CXX:-g++}
include_dir=${VESK_INCLUDE_DIR:-$PWD/include}
runs=${VESK_BENCH_RUNS:-3}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A source with `count` trivial tests, each with one check.
write_tests() {
  local count=$1 file=$2
  {
    echo '#include <vesk/test.hpp>'
    echo 'namespace cost {'
    for ((i = 0; i < count; i++)); do
      echo "VESK_TEST(test_$i) { vesk::check_eq($i + 1, $i + 1); }"
    done
    echo '}  // namespace cost'
  } >"$file"
}

: >"$work/empty.cpp"
write_tests 1 "$work/one.cpp"
write_tests 100 "$work/hundred.cpp"

flags=(-std=c++20 -I"$include_dir")
# clang 14 cannot compile libstdc++ 12's <source_location>; the build gives it a stand-in too.
clang_major=$("$cxx" --version | sed -n 's/.*clang version \([0-9]*\).*/\1/p')
if [[ -n $clang_major && $clang_major -lt 15 ]]; then flags+=(-isystem "$PWD/cmake/compat"); fi

# The median wall time of `runs` compiles, in seconds.
median_compile() {
  local file=$1
  shift
  local times=()
  for ((r = 0; r < runs; r++)); do
    local start end
    start=$(date +%s.%N)
    "$cxx" "${flags[@]}" -c -o /dev/null "$@" "$file"
    end=$(date +%s.%N)
    times+=("$(echo "$end - $start" | bc)")
  done
  printf '%s\n' "${times[@]}" | sort -n | sed -n "$(((runs + 1) / 2))p"
}

printf '%-14s %12s %12s %12s\n' "source" "lines (-E -P)" "-O0 -g (s)" "-O2 (s)"
for name in empty one hundred; do
  file=$work/$name.cpp
  "$cxx" "${flags[@]}" -E -P "$file" >"$work/preprocessed.ii"
  lines=$(wc -l <"$work/preprocessed.ii")
  debug=$(median_compile "$file" -O0 -g)
  optimised=$(median_compile "$file" -O2)
  printf '%-14s %12s %12.2f %12.2f\n' "$name.cpp" "$lines" "$debug" "$optimised"
done
