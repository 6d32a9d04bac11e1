#!/usr/bin/env bash
# Redraws OrvaFramework/assets/kartovelle-logo.png, the 600 × 132 logo with alpha shown by the
# About window's sibling-product card. Needs ImageMagick and the Geist fonts of node_modules.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
fonts=$root/node_modules/geist/dist/fonts/geist-sans
convert -size 600x132 xc:none \
  -fill '#1E3A8A' -draw "roundrectangle 8,12 116,120 22,22" \
  -fill '#F5A623' -draw "polygon 24,104 100,28 100,46 42,104" \
  -font "$fonts/Geist-Bold.ttf" -pointsize 74 -fill white -gravity NorthWest -annotate +33+14 'K' \
  -font "$fonts/Geist-SemiBold.ttf" -pointsize 80 -fill '#0C0E14' -annotate +138+14 'Kartovelle' \
  -strip PNG32:"$root/OrvaFramework/assets/kartovelle-logo.png"
