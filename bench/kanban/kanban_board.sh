#!/usr/bin/env bash
# The Chapters board of 60 chapters and 600 notes after navigation (see kanban_board.mjs).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root/tests/e2e"
"$root/scripts/npm-ci" .
exec node "$root/bench/kanban/kanban_board.mjs"
