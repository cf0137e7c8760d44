#!/usr/bin/env bash
# Builds the libFuzzer target of the XML tokenizer, the import readers and the
# EPUB structural check with clang (AddressSanitizer and UBSan) and runs it for
# a fixed time, starting from the committed import fixtures. Ends with "fuzz: 1 passed, 0 failed" when
# no input crashed; a crashing input is kept in the work folder and named.
#   FUZZ_SECONDS (default 45), QWL_BUILD_DIR (default build).
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${FUZZ_SECONDS:-45}
work="${QWL_BUILD_DIR:-build}/fuzz-import"
mkdir -p "$work/corpus"
work=$(cd "$work" && pwd)

bin="$work/import_fuzz"
sources=(tests/fuzz/import_fuzz.cpp src/import/*.cpp src/util/xml_pull.cpp src/util/zip_reader.cpp src/util/unicode.cpp src/epub/validate.cpp)
newest=$(ls -t "${sources[@]}" src/import/*.h src/import/*.inc src/util/xml_pull.h src/util/zip_reader.h src/util/unicode.h src/epub/validate.h | head -n 1)
if [ ! -x "$bin" ] || [ "$newest" -nt "$bin" ]; then
  clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -I src "${sources[@]}" $(pkg-config --cflags --libs libzip icu-i18n icu-uc fmt) -o "$bin"
fi

# Seeds: each small import or EPUB fixture as an archive (selector 5) and its XML entries
# for the text readers (selectors 0 to 4).
python3 - "$work/corpus" tests/fixtures/import tests/fixtures/epub <<'PY'
import os, sys, zipfile
corpus = sys.argv[1]
for fixtures, name in [(d, n) for d in sys.argv[2:] for n in sorted(os.listdir(d))]:
    path = os.path.join(fixtures, name)
    if not os.path.isfile(path) or os.path.getsize(path) > 64 * 1024:
        continue
    data = open(path, "rb").read()
    open(os.path.join(corpus, "zip-" + name), "wb").write(b"\x05" + data)
    try:
        with zipfile.ZipFile(path) as z:
            for i, info in enumerate(z.infolist()):
                if info.file_size > 60000 or not info.filename.endswith((".xml", ".xhtml", ".opf")):
                    continue
                body = z.read(info)
                for sel in range(5):
                    open(os.path.join(corpus, "%s-%d-%d" % (name, i, sel)), "wb").write(bytes([sel]) + body)
    except zipfile.BadZipFile:
        pass
PY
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
