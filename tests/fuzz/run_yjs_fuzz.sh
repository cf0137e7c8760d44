#!/usr/bin/env bash
# Builds the libFuzzer target of the document reader with clang
# (AddressSanitizer and UBSan) and runs it for a fixed time, starting from the
# committed document fixtures. Ends with "fuzz: 1 passed, 0 failed" when no
# input crashed; a crashing input is kept in the work folder and named.
#   FUZZ_SECONDS (default 60), QWL_BUILD_DIR (default build).
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$(pwd)
seconds=${FUZZ_SECONDS:-60}
work="${QWL_BUILD_DIR:-build}/fuzz"
mkdir -p "$work/corpus"
work=$(cd "$work" && pwd)

bin="$work/yjs_fuzz"
sources=(tests/fuzz/yjs_fuzz.cpp src/yjs/*.cpp src/manuscript/content_doc.cpp src/manuscript/doc_blocks.cpp src/util/unicode.cpp)
newest=$(ls -t "${sources[@]}" src/yjs/*.h src/manuscript/*.h src/util/unicode.h | head -n 1)
if [ ! -x "$bin" ] || [ "$newest" -nt "$bin" ]; then
  clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -I src "${sources[@]}" $(pkg-config --cflags --libs icu-i18n icu-uc) -o "$bin"
fi

cp -n tests/fixtures/yjs/*.bin "$work/corpus/" 2>/dev/null || true
cd "$work"
rm -f crash-* leak-* timeout-* oom-*
set +e
"$bin" corpus -max_total_time="$seconds" -max_len=65536 -rss_limit_mb=2048 -timeout=10 -print_final_stats=1 2> fuzz.log
status=$?
set -e
grep -E "^(Done|stat::number_of_executed_units)" fuzz.log || true
if [ $status -ne 0 ]; then
  tail -n 40 fuzz.log
  ls crash-* leak-* timeout-* oom-* 2>/dev/null | sed "s|^|failing input: $work/|"
  echo "fuzz: 0 passed, 1 failed"
  exit 1
fi
echo "fuzz: 1 passed, 0 failed"
