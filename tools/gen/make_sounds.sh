#!/usr/bin/env bash
# Makes the front end's sounds from nothing but sox's own generators, so every
# sample is ours: the typing-sound sets (with the manifest that lists them)
# under frontend/static/sounds/key-sounds/, and the writing sprint's countdown
# and finish sounds under frontend/static/sounds/sprints/.
#
#   tools/gen/make_sounds.sh [STATIC_DIR]     (default: frontend/static of this checkout)
#
# Samples are PCM WAV, stereo, 44.1 kHz, 24-bit; the bops return sample is
# 16-bit and the sprint's finish sound 96 kHz. The output is the same on every
# run (sox's repeatable random numbers), so the files only change when this
# script does.
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
static=${1:-$root/frontend/static}
keys=$static/sounds/key-sounds
sprints=$static/sounds/sprints
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# Start from empty folders, so the manifest lists only what this run made.
rm -rf "$keys" "$sprints"
mkdir -p "$keys" "$sprints"

SOX=(sox -R -V1 --no-glob)

# fresh: a new temporary file name. (The helpers below run in command
# substitutions, so a counter kept in a variable would not survive them.)
fresh() {
  mktemp --suffix=.wav -p "$tmp"
}

# piece DURATION SYNTH-ARGS... [-- EFFECTS...]: one mono piece at 44.1 kHz in
# floating point (no clipping on the way); prints its file name.
piece() {
  local dur=$1
  shift
  local synth=() effects=()
  while [ $# -gt 0 ] && [ "$1" != "--" ]; do synth+=("$1"); shift; done
  [ $# -gt 0 ] && shift
  effects=("$@")
  local out
  out=$(fresh)
  "${SOX[@]}" -n -r 44100 -c 1 -e floating-point -b 32 "$out" synth "$dur" "${synth[@]}" "${effects[@]}"
  echo "$out"
}

# delayed SECONDS FILE: the piece started later (silence before it).
delayed() {
  local out
  out=$(fresh)
  "${SOX[@]}" "$2" "$out" pad "$1"
  echo "$out"
}

# mixed FILE...: the pieces played together.
mixed() {
  local out
  out=$(fresh)
  if [ $# -eq 1 ]; then cp "$1" "$out"; else "${SOX[@]}" -m "$@" "$out"; fi
  echo "$out"
}

# finish IN OUT BITS RATE LEFT RIGHT LEVEL_DB: the stereo file as shipped,
# each side at its own share (a key sits a little left or right) and the
# loudest peak at the level given.
finish() {
  local in=$1 out=$2 bits=$3 rate=$4 left=$5 right=$6 level=$7
  mkdir -p "$(dirname "$out")"
  # The high-pass takes away any offset the noise generators leave.
  local fx=(highpass 25 remix "1v$left" "1v$right" norm "$level")
  if [ "$rate" != 44100 ]; then fx+=(rate -v "$rate"); fi
  "${SOX[@]}" "$in" -e signed-integer -b "$bits" --comment "" "$out" "${fx[@]}"
}

# calc EXPRESSION: the value of an arithmetic expression (awk's, so % works on whole numbers).
calc() {
  awk "BEGIN { printf \"%.6g\", $1 }"
}

# pan INDEX: "left right" shares that move a key across the keyboard.
pan() {
  awk -v i="$1" 'BEGIN { p = ((i * 37) % 11 - 5) / 5 * 0.18; printf "%.3f %.3f\n", 1 - (p > 0 ? p : 0), 1 + (p < 0 ? p : 0) }'
}

# ---- bops: soft rounded blips, like tapping a pebble on a tabletop ---------------

bop() { # FREQ_FROM FREQ_TO DURATION
  local a b
  a=$(piece "$3" sine "$1-$2" -- fade h 0.002 "$3" "$(calc "$3*0.8")" lowpass 2400)
  b=$(piece "$3" sine "$(calc "$1*2")-$(calc "$2*2")" -- vol 0.18 fade h 0.001 "$3" "$(calc "$3*0.9")")
  mixed "$a" "$b"
}

bops=$keys/bops
for i in $(seq 1 10); do
  f=$(calc "420 + (($i * 53) % 230)")
  d=$(calc "0.065 + (($i * 7) % 5) * 0.006")
  read -r l r < <(pan "$i")
  finish "$(bop "$f" "$(calc "int($f*0.62 + 0.5)")" "$d")" "$bops/stroke$i.wav" 24 44100 "$l" "$r" -10
done
for i in 1 2 3 4; do
  f=$(calc "250 + $i * 18")
  finish "$(bop "$f" "$(calc "int($f*0.55 + 0.5)")" 0.13)" "$bops/space$i.wav" 24 44100 1 1 -9
done
# Return: three bops rising, ringing out over 1.28 s.
notes=()
k=0
for f in 523.25 659.25 783.99; do
  t=$(piece 1.28 sine "$f" sine mix "$(calc "$f*2")" -- fade l 0.004 1.28 1.2)
  notes+=("$(delayed "$(calc "$k*0.11")" "$t")")
  k=$((k + 1))
done
ret=$(mixed "${notes[@]}")
out=$(fresh)
"${SOX[@]}" "$ret" "$out" trim 0 1.28 fade h 0 1.28 0.5
finish "$out" "$bops/return1.wav" 16 44100 1 1 -6
: > "$bops/.gitkeep"

# ---- clicky-clacky: a mechanical keyboard, a sharp click over a hollow clack -----

clack() { # CENTRE DURATION THUMP_HZ
  local click body thump
  click=$(piece 0.006 whitenoise -- highpass 4000 fade h 0 0.006 0.005)
  body=$(piece "$2" pinknoise -- band "$1" "$(calc "$1*0.35")" fade p 0.001 "$2" "$(calc "$2*0.85")")
  thump=$(piece "$(calc "($2 < 0.045 ? $2 : 0.045)")" sine "$3" -- vol 0.5 fade h 0.002 0 0.035)
  mixed "$click" "$(delayed 0.002 "$body")" "$(delayed 0.001 "$thump")"
}

clicky=$keys/clicky-clacky
for i in $(seq 1 10); do
  c=$(calc "1900 + (($i * 271) % 1300)")
  d=$(calc "0.06 + (($i * 3) % 4) * 0.008")
  read -r l r < <(pan "$i")
  finish "$(clack "$c" "$d" 170)" "$clicky/stroke$i.wav" 24 44100 "$l" "$r" -6
done
for i in 1 2 3 4; do
  finish "$(clack "$(calc "850 + $i * 60")" 0.15 110)" "$clicky/space$i.wav" 24 44100 1 1 -5
done
: > "$clicky/.gitkeep"

# ---- typewriter: a type bar striking the platen, a bell and the carriage ----------

strike() { # PITCH DURATION
  local hit ring thud
  hit=$(piece 0.012 whitenoise -- highpass 2500 fade h 0 0.012 0.011)
  ring=$(piece "$2" pluck "$1" -- vol 0.35 highpass 600 fade h 0 "$2" "$(calc "$2*0.7")")
  thud=$(piece 0.05 brownnoise -- lowpass 500 vol 0.8 fade h 0.001 0.05 0.045)
  mixed "$hit" "$ring" "$thud"
}

typewriter=$keys/typewriter
for i in $(seq 1 8); do
  p=$(calc "900 + (($i * 173) % 700)")
  d=$(calc "0.1 + (($i * 5) % 4) * 0.025")
  read -r l r < <(pan "$i")
  finish "$(strike "$p" "$d")" "$typewriter/stroke$i.wav" 24 44100 "$l" "$r" -5
done
for i in 1 2 3 4 5; do
  body=$(piece 0.16 brownnoise -- band "$(calc "420 + $i * 35")" 300 fade p 0.002 0.16 0.13)
  hit=$(piece 0.01 whitenoise -- highpass 1500 vol 0.4 fade h 0 0.01 0.009)
  finish "$(mixed "$body" "$hit")" "$typewriter/space$i.wav" 24 44100 1 1 -6
done
# Return: the bell, then the carriage sliding back and knocking home (1.785 s).
bell=$(piece 1.1 sine 2093 sine mix 4186 sine mix 6279 -- fade h 0.001 1.1 1.05)
slide=$(piece 1.15 brownnoise -- band 900 700 tremolo 22 40 fade t 0.25 1.15 0.2 vol 0.7)
knock=$(piece 0.12 brownnoise -- lowpass 700 fade h 0.001 0.12 0.1)
click=$(piece 0.02 whitenoise -- highpass 2000 vol 0.5 fade h 0 0.02 0.018)
ret=$(mixed "$bell" "$(delayed 0.25 "$slide")" "$(delayed 1.5 "$knock")" "$(delayed 1.5 "$click")")
out=$(fresh)
"${SOX[@]}" "$ret" "$out" pad 0 1 trim 0 1.785 fade h 0 1.785 0.1
finish "$out" "$typewriter/return1.wav" 24 44100 1 1 -4

# ---- the manifest: one entry per set, its files sorted, grouped by kind -----------

python3 - "$keys" <<'PY'
import json, os, sys

keys = sys.argv[1]
sets = [("bops", "Bops"), ("clicky-clacky", "Clicky Clacky"), ("typewriter", "Typewriter")]
entries = []
for set_id, label in sets:
    files = sorted(f for f in os.listdir(os.path.join(keys, set_id)) if f.endswith(".wav"))
    categories = {}
    for kind in ("return", "space", "stroke"):
        named = [f for f in files if f.startswith(kind)]
        if named:
            categories[kind] = named
    entries.append({"id": set_id, "label": label, "files": files, "categories": categories})
with open(os.path.join(keys, "manifest.json"), "w") as out:
    out.write(json.dumps({"sets": entries}, indent=2) + "\n")
PY

# ---- sprint sounds ------------------------------------------------------------

# A clock's tick and tock, one of each a second, for the last five seconds.
tick=$(piece 0.035 whitenoise -- band 3200 900 fade h 0 0.035 0.03)
tock=$(piece 0.045 whitenoise -- band 1700 500 fade h 0 0.045 0.04)
beat=$(mixed "$tick" "$(delayed 0.5 "$tock")")
out=$(fresh)
"${SOX[@]}" "$beat" "$out" pad 0 1 trim 0 1 repeat 4 pad 0 0.25
finish "$out" "$sprints/tick-tok.wav" 24 44100 1 1 -6

# The finish: a bright arpeggio that rings out (96 kHz, 2.224 s).
notes=()
k=0
for f in 523.25 659.25 783.99 1046.5; do
  t=$(piece 2.224 sine "$f" sine mix "$(calc "$f*2")" sine mix "$(calc "$f*3")" -- fade l 0.003 2.224 2.1)
  notes+=("$(delayed "$(calc "$k*0.13")" "$t")")
  k=$((k + 1))
done
fin=$(mixed "${notes[@]}")
wet=$(fresh)
"${SOX[@]}" "$fin" "$wet" trim 0 2.224 fade h 0 2.224 0.4 reverb 25 50 60
out=$(fresh)
"${SOX[@]}" "$wet" "$out" remix 1 trim 0 2.224
finish "$out" "$sprints/sprint-finished.wav" 24 96000 1 1 -3

echo "sounds written under $static/sounds"
