#!/usr/bin/env bash
# Runs fixture_ten_thousand the way a distributed test engine does: N shards as parallel
# processes, each with the engine's variables (shard index and total, status file, JUnit file,
# premature-exit file). Checks that every shard ended with a result, touched the status file and
# wrote a JUnit file valid against the schema, and that the shards together ran every test exactly
# once. Reports, without judging it, how the shards' summed wall time compares with one unsharded
# run (the goal is at most 1.1x).
#
#   bash bench/shard_run.sh BUILD_DIR SCHEMA [SHARDS] [THREADS]
#
# THREADS (default 1) is the --test-threads of every run, so that the shards share the machine
# without taking more processors than the unsharded run.
set -euo pipefail

build=${1:?build directory}
schema=${2:?JUnit schema}
shards=${3:-4}
threads=${4:-1}
program="$build/fixtures/fixture_ten_thousand"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
  echo "shard_run: $*" >&2
  exit 1
}

now_ns() { date +%s%N; }

# The names in a JUnit file, one a line.
junit_names() {
  xmllint --xpath '//testcase/@name' "$1" | sed -e 's/^ *name="//' -e 's/"$//'
}

"$program" --list | sed -n 's/: test$//p' | sort >"$work/expected"
[ "$(wc -l <"$work/expected")" -eq 10000 ] || fail "the fixture lists $(wc -l <"$work/expected") tests"

start=$(now_ns)
XML_OUTPUT_FILE="$work/all.xml" "$program" -q --test-threads "$threads" >"$work/all.out"
unsharded=$(($(now_ns) - start))

for ((i = 0; i < shards; i++)); do
  (
    begin=$(now_ns)
    status=0
    TEST_TOTAL_SHARDS=$shards TEST_SHARD_INDEX=$i TEST_SHARD_STATUS_FILE="$work/status.$i" \
      XML_OUTPUT_FILE="$work/shard.$i.xml" TEST_PREMATURE_EXIT_FILE="$work/premature.$i" \
      "$program" -q --test-threads "$threads" >"$work/out.$i" || status=$?
    echo $(($(now_ns) - begin)) >"$work/wall.$i"
    echo "$status" >"$work/status_code.$i"
  ) &
done
wait

sum=0
slowest=0
for ((i = 0; i < shards; i++)); do
  [ "$(cat "$work/status_code.$i")" -eq 0 ] || fail "shard $i ended with status $(cat "$work/status_code.$i")"
  [ -e "$work/status.$i" ] || fail "shard $i did not touch its status file"
  [ ! -e "$work/premature.$i" ] || fail "shard $i left its premature-exit file"
  xmllint --noout --schema "$schema" "$work/shard.$i.xml" 2>"$work/xmllint.$i" ||
    fail "shard $i: $(cat "$work/xmllint.$i")"
  junit_names "$work/shard.$i.xml" >>"$work/union"
  wall=$(cat "$work/wall.$i")
  sum=$((sum + wall))
  [ "$wall" -gt "$slowest" ] && slowest=$wall
done
xmllint --noout --schema "$schema" "$work/all.xml" 2>/dev/null || fail "the unsharded JUnit file is not valid"

# The same shards one after another: what sharding itself costs, without the shards competing
# for this one machine as they do above (an engine gives each its own).
sequential=0
for ((i = 0; i < shards; i++)); do
  begin=$(now_ns)
  TEST_TOTAL_SHARDS=$shards TEST_SHARD_INDEX=$i "$program" -q --test-threads "$threads" >/dev/null
  sequential=$((sequential + $(now_ns) - begin))
done

duplicates=$(sort "$work/union" | uniq -d | wc -l)
[ "$duplicates" -eq 0 ] || fail "$duplicates tests ran in more than one shard"
sort "$work/union" | cmp -s - "$work/expected" || fail "the shards' union is not every test"

awk -v shards="$shards" -v threads="$threads" -v one="$unsharded" -v sum="$sum" \
  -v slowest="$slowest" -v sequential="$sequential" 'BEGIN {
  printf "shards: %d of 10000 tests, %d thread(s) each; every test ran exactly once\n", shards, threads
  printf "unsharded wall time: %.3f s\n", one / 1e9
  printf "sum of shard wall times: %.3f s (%.2fx the unsharded run; goal <= 1.1x)\n", sum / 1e9, sum / one
  printf "sum when run one after another: %.3f s (%.2fx)\n", sequential / 1e9, sequential / one
  printf "slowest shard: %.3f s (%.2fx faster than unsharded)\n", slowest / 1e9, one / slowest
}'
