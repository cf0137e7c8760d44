#!/usr/bin/env bash
# Cold load of "/" to first paint in headless Chromium (see first_paint.mjs).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root/tests/e2e"
"$root/scripts/npm-ci" .
exec node "$root/bench/shell/first_paint.mjs"
