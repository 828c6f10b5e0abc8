#!/bin/sh
# Makes the README's "Your own picture" example: a 720x477 colour landscape
# drawn by formula (FFmpeg's geq filter), and the frame the demo shows of it. Usage: docs/own_picture.sh TRAMOTOOL
set -eu
tool=$1
cd "$(dirname "$0")"
sun='lt(hypot(X-410\,Y-130)\,55)'
hill='lt(Y\,300+40*sin(X/70)+15*sin(X/23))'
field='lt(Y\,360+20*sin(X/40+1))'
pick() { echo "if($sun\\,$1\\,if($hill\\,$2\\,if($field\\,$3\\,$4)))"; }
r=$(pick 255 '70+120*Y/477' '60+30*sin(X/9)' '110+40*sin(Y/5)')
g=$(pick 220 '110+110*Y/477' '120+40*sin(X/9)' '90+30*sin(Y/5)')
b=$(pick 120 '230-60*Y/477' 50 60)
ffmpeg -loglevel error -y -f lavfi -i color=black:size=720x477,format=rgb24 -frames:v 1 \
  -vf "geq=r='$r':g='$g':b='$b'" -q:v 3 own-picture-photo.jpg
data=$(mktemp)
"$tool" encode-picture own-picture-photo.jpg "$data" --preview own-picture-shown.png --scale 640x480
rm -f "$data"
