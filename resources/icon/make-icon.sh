#!/usr/bin/env bash
# Regenerates ../AppIcon.icns from AppIcon.svg (needs librsvg2-bin and icnsutils).
set -euo pipefail
cd "$(dirname "$0")"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
for size in 16 32 48 128 256 512; do
  rsvg-convert -w "$size" -h "$size" AppIcon.svg -o "$tmp/icon_$size.png"
done
png2icns ../AppIcon.icns "$tmp"/icon_{16,32,48,128,256,512}.png
