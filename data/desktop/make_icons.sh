#!/usr/bin/env bash
# Draws the application icon (a page with a pen across it on a slate tile)
# once at 1024 pixels with ImageMagick and scales it to the sizes the
# desktop and the window take. Run again after changing the drawing; the
# PNG files it writes are committed.
set -euo pipefail
cd "$(dirname "$0")/icons"
convert=/usr/bin/convert   # ImageMagick itself, not a wrapper of the same name
big=$(mktemp --suffix=.png)
trap 'rm -f "$big"' EXIT

"$convert" -size 1024x1024 xc:none \
  -fill '#2e4a62' -draw 'roundrectangle 48,48 976,976 190,190' \
  -fill '#f6efe2' -draw 'polygon 292,210 636,210 732,306 732,814 292,814' \
  -fill '#d9cdb8' -draw 'polygon 636,210 636,306 732,306' \
  -stroke '#c2b39a' -strokewidth 26 -draw 'line 360,420 664,420' \
  -draw 'line 360,520 664,520' -draw 'line 360,620 560,620' -draw 'line 360,720 500,720' \
  -stroke '#e39a3b' -strokewidth 64 -draw 'line 806,190 556,620' \
  -stroke none -fill '#e39a3b' -draw 'polygon 520,600 592,642 498,742' \
  -fill '#2e4a62' -draw 'circle 537,672 537,686' \
  "$big"

"$convert" "$big" -filter Lanczos -resize 256x256 -depth 8 -strip '128x128@2x.png'
"$convert" "$big" -filter Lanczos -resize 128x128 -depth 8 -strip '128x128.png'
"$convert" "$big" -filter Lanczos -resize 32x32 -depth 8 -strip '32x32.png'
