#!/usr/bin/env bash
# Renders the program's pictures from their drawings in source/ (needs
# rsvg-convert, Debian package librsvg2-bin; only to change a picture):
#   hicolor/SIZE/apps/telvane.png   the program's icon at the sizes desktops use
#   actions/NAME.png, NAME@2x.png   the commands' own pictures, shown when the
#                                   desktop's icon theme has none of that name
# The results are committed, so building needs none of this.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
cd "$here"
for size in 16 22 24 32 48 64 128 256; do
  mkdir -p "hicolor/${size}x${size}/apps"
  rsvg-convert -w "$size" -h "$size" source/telvane.svg -o "hicolor/${size}x${size}/apps/telvane.png"
done
mkdir -p actions
for svg in source/actions/*.svg; do
  name=$(basename "$svg" .svg)
  rsvg-convert -w 24 -h 24 "$svg" -o "actions/$name.png"
  rsvg-convert -w 48 -h 48 "$svg" -o "actions/$name@2x.png"
done
