#!/usr/bin/env bash
# Rewrites the golden files (tests/e2e/data, tests/cli/data) from the current build, so that a
# deliberate change of a report, the help or an error is one reviewed diff:
#
#   bash tests/regenerate-goldens.sh [PRESET]      # PRESET defaults to dev
#
# It builds, runs every test with VESK_REGENERATE_GOLDENS=1 (each golden comparison writes the
# actual text back, placeholders kept, instead of failing), runs them again as usual (a golden
# file shared by several cases holds the last writer's text, so this shows whether all agree),
# and lists the files that changed.
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${1:-dev}
jobs=${VESK_REGENERATE_JOBS:-8}

cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset"
VESK_REGENERATE_GOLDENS=1 ctest --preset "$preset" -j "$jobs" >/dev/null || true
status=0
ctest --preset "$preset" -j "$jobs" || status=$?
git status --short -- tests/e2e/data tests/cli/data
exit "$status"
