#!/usr/bin/env bash
# Renders the icon's PNG sizes from its SVG (rsvg-convert, Debian package librsvg2-bin).
# The PNGs are kept in the repository, so building never needs this.
set -euo pipefail
cd "$(dirname "$0")"
for size in 48 128 256; do
  rsvg-convert -w "$size" -h "$size" org.vorel.Vorel.svg -o "org.vorel.Vorel-$size.png"
done
