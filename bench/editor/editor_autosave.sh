#!/usr/bin/env bash
# The editor's autosave round trip on a 10,000-word chapter (see editor_autosave.mjs).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root/tests/e2e"
"$root/scripts/npm-ci" .
exec node "$root/bench/editor/editor_autosave.mjs"
