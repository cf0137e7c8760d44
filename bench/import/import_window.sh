#!/usr/bin/env bash
# The import window on a 150,000-word, 40-chapter DOCX in headless Chromium
# (see import_window.mjs). Goals: usable preview within 2 s of the page load,
# the whole build (40 chapter documents made and stored) under 5 s.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root/tests/e2e"
"$root/scripts/npm-ci" .
exec node "$root/bench/import/import_window.mjs"
