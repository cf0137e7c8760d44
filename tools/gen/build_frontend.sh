#!/usr/bin/env bash
# Builds the web front end for one CMake build folder.
#   build_frontend.sh FRONTEND_DIR OUT_DIR WORK_DIR
# Installs the npm packages only when node_modules is missing or older than the
# lock file, then builds into OUT_DIR with SvelteKit's working files in
# WORK_DIR (inside FRONTEND_DIR), so several build folders can share one
# source tree.
set -euo pipefail
src=$1 out=$2 work=$3
cd "$src"
# One install and build at a time when several build folders build at once
# (they share node_modules and Vite's cache).
exec 9<package-lock.json
flock 9
if [ ! -d node_modules ] || [ ! -f node_modules/.package-lock.json ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
  npm ci --no-audit --no-fund --loglevel=error
fi
log="$out.log"
mkdir -p "$(dirname "$out")"
QWL_FRONTEND_OUT="$out" QWL_FRONTEND_WORK="$work" npm run --silent build > "$log" 2>&1 || { cat "$log"; exit 1; }
test -f "$out/index.html"
