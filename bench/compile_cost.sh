#!/usr/bin/env bash
# What a test source costs to compile: a one-test file, and sources of 100 and 1,000 trivial tests
# (one check each), with every compiler at -O0 -g and at -O2. Beside vesk's own macros
# (VESK_TEST, VESK_TEST_F, VESK_TEST_TYPES, VESK_TEST_EACH) it measures the same sources written
# for the peers that are installed (Debian's doctest-dev, catch2 and libgtest-dev). Compiles only
# (no link): it measures what the headers and the registration macros cost.
#
# Each round compiles every cell once, in turn, so that the machine's load drifts over all of them
# alike; a cell shows the median of its rounds. Per test is (time of 1,000 - time of 100) / 900.
#
# Usage: bash bench/compile_cost.sh
# Environment: VESK_BENCH_RUNS (rounds, default 3), VESK_COMPILERS (default "g++ clang++"),
# VESK_OPTIMISATIONS (default "-O0 -g,-O2"), VESK_PEERS (default "doctest catch2 gtest", those
# installed), VESK_INCLUDE_DIR (the headers to measure, default this checkout's include/).
set -euo pipefail
shopt -s inherit_errexit
cd "$(dirname "$0")/.."

include_dir=${VESK_INCLUDE_DIR:-$PWD/include}
runs=${VESK_BENCH_RUNS:-3}
read -r -a compilers <<<"${VESK_COMPILERS:-g++ clang++}"
IFS=, read -r -a optimisations <<<"${VESK_OPTIMISATIONS:--O0 -g,-O2}"
compat=$PWD/cmake/compat
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The header of each kind of source.
declare -A header=(
  [vesk]='#include <vesk/test.hpp>' [vesk_f]='#include <vesk/test.hpp>'
  [vesk_types]='#include <vesk/test.hpp>' [vesk_each]='#include <vesk/test.hpp>'
  [doctest]='#include <doctest/doctest.h>' [doctest_f]='#include <doctest/doctest.h>'
  [doctest_types]='#include <doctest/doctest.h>' [catch2]='#include <catch2/catch.hpp>'
  [gtest]='#include <gtest/gtest.h>'
)
# What stands before the tests: fixtures, the types of the typed tests.
prelude() {
  case $1 in
    vesk_f) echo 'struct Fixture { int value = 1; };' ;;
    doctest_f) echo 'struct Fixture { int value = 1; };' ;;
    vesk_types | doctest_types) echo 'template <int N> struct Tag { char bytes[N + 1]; };' ;;
    vesk_each) echo 'constexpr int numbers[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};' ;;
  esac
}
# Ten consecutive tag types from `first`.
tags() {
  local first=$1 list=()
  for ((t = first; t < first + 10; t++)); do list+=("Tag<$t>"); done
  local IFS=,
  echo "${list[*]}"
}
# Test `i` of a kind (for the families: the family of tests i .. i + 9).
test_line() {
  local kind=$1 i=$2
  case $kind in
    vesk) echo "VESK_TEST(test_$i) { vesk::check_eq($i + 1, $i + 1); }" ;;
    vesk_f) echo "VESK_TEST_F(Fixture, test_$i) { vesk::check_eq(value + $i, 1 + $i); }" ;;
    vesk_types) echo "VESK_TEST_TYPES(test_$i, T, vesk::types<$(tags "$i")>) { vesk::check_gt(sizeof(T), 0U); }" ;;
    vesk_each) echo "VESK_TEST_EACH(test_$i, numbers, n) { vesk::check_eq(n + $i, $i + n); }" ;;
    doctest | catch2) echo "TEST_CASE(\"test_$i\") { REQUIRE($i + 1 == $i + 1); }" ;;
    doctest_f) echo "TEST_CASE_FIXTURE(Fixture, \"test_$i\") { REQUIRE(value + $i == 1 + $i); }" ;;
    doctest_types) echo "TEST_CASE_TEMPLATE(\"test_$i\", T, $(tags "$i")) { REQUIRE(sizeof(T) > 0U); }" ;;
    gtest) echo "TEST(Cost, test_$i) { ASSERT_EQ($i + 1, $i + 1); }" ;;
  esac
}
# Families make ten tests each.
step() {
  case $1 in vesk_types | vesk_each | doctest_types) echo 10 ;; *) echo 1 ;; esac
}
write_source() {
  local kind=$1 count=$2 file=$3 step
  step=$(step "$kind")
  {
    echo "${header[$kind]}"
    echo 'namespace cost {'
    prelude "$kind"
    for ((i = 0; i < count; i += step)); do test_line "$kind" "$i"; done
    echo '}  // namespace cost'
  } >"$file"
}

installed() {
  case $1 in
    doctest*) [[ -f /usr/include/doctest/doctest.h ]] ;;
    catch2) [[ -f /usr/include/catch2/catch.hpp ]] ;;
    gtest) [[ -f /usr/include/gtest/gtest.h ]] ;;
    *) true ;;
  esac
}
kinds=(vesk vesk_f vesk_types vesk_each)
for peer in ${VESK_PEERS:-doctest catch2 gtest}; do
  for kind in "$peer" "${peer}_f" "${peer}_types"; do
    [[ -n ${header[$kind]+set} ]] && installed "$kind" && kinds+=("$kind")
  done
done

# The flags of a compiler: clang 14 cannot compile libstdc++ 12's <source_location>, and gets the
# stand-in the build gives it too.
compiler_flags() {
  local cxx=$1 major
  major=$("$cxx" --version | sed -n 's/.*clang version \([0-9]*\).*/\1/p')
  local flags=(-std=c++20 -I"$include_dir")
  if [[ -n $major && $major -lt 15 ]]; then flags+=(-isystem "$compat"); fi
  echo "${flags[*]}"
}

# The cells: compiler, optimisation, kind, count. A one-test file only for the plain tests.
cells=()
for cxx in "${compilers[@]}"; do
  for opt in "${optimisations[@]}"; do
    for kind in "${kinds[@]}"; do
      counts=(100 1000)
      [[ $(step "$kind") -eq 1 && $kind != *_f ]] && counts=(1 "${counts[@]}")
      for count in "${counts[@]}"; do cells+=("$cxx|$opt|$kind|$count"); done
    done
  done
done
for kind in "${kinds[@]}"; do
  for count in 1 100 1000; do write_source "$kind" "$count" "$work/${kind}_$count.cpp"; done
done

# One compile's wall time in seconds; a failed compile ends the script.
compile_time() {
  local cxx=$1 opt=$2 file=$3 start end
  local -a flags opts
  read -r -a flags <<<"$(compiler_flags "$cxx")"
  read -r -a opts <<<"$opt"
  start=$(date +%s.%N)
  "$cxx" "${flags[@]}" "${opts[@]}" -c -o /dev/null "$file"
  end=$(date +%s.%N)
  echo "$end - $start" | bc
}

declare -A times
for ((round = 0; round < runs; round++)); do
  for cell in "${cells[@]}"; do
    IFS='|' read -r cxx opt kind count <<<"$cell"
    times[$cell]+="$(compile_time "$cxx" "$opt" "$work/${kind}_$count.cpp") "
  done
  echo "round $((round + 1)) of $runs done" >&2
done

median() {
  printf '%s\n' $1 | sort -n | sed -n "$((($(wc -w <<<"$1") + 1) / 2))p"
}
cell() {
  local key=$1
  [[ -n ${times[$key]+set} ]] && median "${times[$key]}" || echo ""
}

printf '| compiler | flags | source | 1 test (s) | 100 tests (s) | 1,000 tests (s) | 1,000 / 100 | per test (ms) |\n'
printf '| --- | --- | --- | --- | --- | --- | --- | --- |\n'
for cxx in "${compilers[@]}"; do
  for opt in "${optimisations[@]}"; do
    for kind in "${kinds[@]}"; do
      one=$(cell "$cxx|$opt|$kind|1")
      hundred=$(cell "$cxx|$opt|$kind|100")
      thousand=$(cell "$cxx|$opt|$kind|1000")
      ratio=$(echo "scale=2; $thousand / $hundred" | bc)
      per_test=$(echo "scale=2; ($thousand - $hundred) * 1000 / 900" | bc)
      printf '| %s | %s | %s | %s | %.2f | %.2f | %.2f× | %.2f |\n' "$cxx" "$opt" "$kind" \
        "${one:+$(printf '%.2f' "$one")}" "$hundred" "$thousand" "$ratio" "$per_test"
    done
  done
done
