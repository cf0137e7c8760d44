#!/usr/bin/env bash
# A reorder of 2,000 board cards through the real dispatcher on a project file
# on disk, as one write: median under 50 ms (BM_ReorderKanbanCards2000).
#   QWL_BUILD_DIR (default build). Timed on core 1.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${QWL_BUILD_DIR:-build}
cmake --build "$build" --target qwl_bench >/dev/null 2>&1
taskset -c 1 "$build/bin/qwl_bench" --benchmark_filter='^BM_ReorderKanbanCards2000' \
  --benchmark_format=json 2>/dev/null | python3 -c '
import json, sys
scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}
for run in json.load(sys.stdin)["benchmarks"]:
    if run.get("aggregate_name") != "median":
        continue
    ms = run["real_time"] * scale[run["time_unit"]]
    print("%-28s median %8.3f ms  goal < 50 ms: %s" % ("BM_ReorderKanbanCards2000", ms, "met" if ms < 50 else "NOT MET"))
'
