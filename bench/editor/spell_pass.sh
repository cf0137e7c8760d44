#!/usr/bin/env bash
# A spell pass over a 10,000-word chapter: its script time, command excluded,
# against the 30 ms goal (see spell_pass.mjs).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root/tests/e2e"
"$root/scripts/npm-ci" .
exec node "$root/bench/editor/spell_pass.mjs"
