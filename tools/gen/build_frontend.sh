#!/usr/bin/env bash
# Builds the web front end for one CMake build folder.
#   build_frontend.sh FRONTEND_DIR OUT_DIR WORK_DIR
# Installs the npm packages only when node_modules is missing or older than the
# lock file, then builds into OUT_DIR with SvelteKit's working files in
# WORK_DIR (inside FRONTEND_DIR), so several build folders can share one
# source tree.
set -euo pipefail
src=$1 out=$2 work=$3
"$(dirname "$0")/../../scripts/npm-ci" "$src"
cd "$src"
# One build at a time when several build folders build at once (they share
# Vite's cache); the lock is the one the install above takes.
exec 9<package-lock.json
flock 9
log="$out.log"
mkdir -p "$(dirname "$out")"
QWL_FRONTEND_OUT="$out" QWL_FRONTEND_WORK="$work" npm run --silent build > "$log" 2>&1 || { cat "$log"; exit 1; }
test -f "$out/index.html"
