#!/usr/bin/env bash
# Fills the static folder of the search server (the "HTML" folder of its data
# folder "BROMMEL") with the page's files: the hand-made scripts, style
# sheets, help and login page (Auth=TRUE) of server/html (the search page's
# and the editing pages'), jQuery and colorbox from the Debian packages
# libjs-jquery and libjs-jquery-colorbox, the graph drawing library of
# libjs-d3, and icons from famfamfam-silk.
# Usage: scripts/html_assets.sh DEST_FOLDER
set -euo pipefail
dest=${1:?usage: html_assets.sh DEST_FOLDER}
src="$(cd "$(dirname "$0")/.." && pwd)/server/html"
mkdir -p "$dest/img"
cp "$src/main.js" "$src/main.css" "$src/colorbox.css" "$src/help.html" "$src/login.html" "$dest/"
# The editing pages' template is read as the server's own text: Windows-1251.
iconv -f UTF-8 -t CP1251 "$src/head.tpl" >"$dest/head.tpl"
jquery=/usr/share/javascript/jquery/jquery.min.js
colorbox=/usr/share/javascript/jquery-colorbox/jquery.colorbox-min.js
d3=/usr/share/javascript/d3/d3.min.js
silk=/usr/share/icons/silk/16x16
for f in "$jquery" "$colorbox" "$d3" "$silk/basket.png"; do
  [[ -f $f ]] || { echo "missing $f: run scripts/setup.sh" >&2; exit 1; }
done
# One script and one style sheet serve the three editing pages.
for kind in tag fio org; do
  cp "$src/edit_feats.js" "$dest/edit_feats_$kind.js"
  cp "$src/edit_feats.css" "$dest/edit_feats_$kind.css"
done
cp "$jquery" "$dest/jquery.js"
cp "$colorbox" "$dest/colorbox.js"
cp "$d3" "$dest/d3.js"
for icon in basket information lightbulb page_white_text magnifier hourglass report_go; do
  cp "$silk/$icon.png" "$dest/img/"
done
# A concept's tree in the feature finder.
cp "$silk/chart_organisation.png" "$dest/img/node-tree.png"
# The site icon is the magnifier; the loading image a hand-made grey dot.
cp "$silk/magnifier.png" "$dest/img/favicon.ico"
printf 'R0lGODlhCAAIAIABAICAgP///yH5BAEAAAEALAAAAAAIAAgAAAILjI+py+0PYwi0WgEAOw==' |
  base64 -d >"$dest/img/loading_new.gif"
