#!/usr/bin/env bash
# Draws the application icon (a dial with radio waves and a "Z" mark) at 1024
# pixels and derives the PNG, ICO and ICNS files from it. Needs ImageMagick.
set -euo pipefail
cd "$(dirname "$0")"
S=1024
convert -size ${S}x${S} xc:none \
  -fill '#0D1226' -draw "roundrectangle 40,40 984,984 200,200" \
  -fill none -stroke '#27e0c8' -strokewidth 44 \
  -draw "arc 212,212 812,812 200,340" \
  -draw "arc 312,312 712,712 200,340" \
  -stroke '#ffb347' -strokewidth 0 -fill '#ffb347' \
  -draw "polygon 300,560 724,560 724,632 420,828 724,828 724,900 300,900 300,828 604,632 300,632" \
  -fill '#27e0c8' -draw "circle 512,512 512,470" \
  master.png
for n in 32 128 256; do convert master.png -resize ${n}x${n} "${n}x${n}.png"; done
convert master.png -define icon:auto-resize=256,128,64,48,32,16 icon.ico
# ICNS: the magic, the total length, then entries (type, length, PNG data).
python3 - <<'PY'
import struct
entries = [(b'ic07', open('128x128.png','rb').read()), (b'ic08', open('256x256.png','rb').read())]
body = b''.join(t + struct.pack('>I', len(d) + 8) + d for t, d in entries)
open('icon.icns', 'wb').write(b'icns' + struct.pack('>I', len(body) + 8) + body)
PY
rm master.png
