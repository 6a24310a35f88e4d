#!/usr/bin/env bash
# Renders vantorel.svg into the PNG sizes desktops look for (icons/<size>/vantorel.png).
# Needs rsvg-convert (Debian: librsvg2-bin); the PNGs are committed, so a build never runs this.
set -euo pipefail
cd "$(dirname "$0")"
for size in 16 24 32 48 64 128 256; do
  mkdir -p "icons/$size"
  rsvg-convert -w "$size" -h "$size" vantorel.svg -o "icons/$size/vantorel.png"
done
