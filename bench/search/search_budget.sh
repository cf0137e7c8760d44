#!/usr/bin/env bash
# The worst searches the search budget allows, end to end through
# `quirewell-cli run` on generated projects (see search_budget.py): each
# runaway pattern must end with the budget's error within the budget (2 s)
# plus 10%; a 20,000-character fuzzy word is refused at once.
#   QWL_BUILD_DIR (default build). Timed on core 1 (cores 0 and 1 are kept
#   for measurements).
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${QWL_BUILD_DIR:-build}
cmake --build "$build" --target quirewell-cli >/dev/null 2>&1
exec taskset -c 1 python3 bench/search/search_budget.py "$build/bin/quirewell-cli"
