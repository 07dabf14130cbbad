#!/usr/bin/env bash
# Installs the built game into a new folder, moves that folder (the install must not
# point back into the build tree), and plays 60 headless frames from it.
set -euo pipefail
build=$1
prefix=$2
rm -rf "$prefix" "$prefix.moved"
cmake --install "$build" --prefix "$prefix" >/dev/null
for f in bin/ribbojump lib/ribbojump/libribbojump.so share/ribbojump/ribbojump.jar \
         share/applications/ribbojump.desktop share/icons/hicolor/256x256/apps/ribbojump.png \
         share/ribbojump/assets/images/1136x640/scenes/loading/frog.png; do
  [ -e "$prefix/$f" ] || { echo "missing after install: $f"; exit 1; }
done
grep -q "^Exec=$prefix/bin/ribbojump\$" "$prefix/share/applications/ribbojump.desktop" \
  || { echo "desktop entry does not name the installed launcher"; cat "$prefix/share/applications/ribbojump.desktop"; exit 1; }
if grep -rq "$build" "$prefix/bin/ribbojump"; then echo "installed launcher points into the build tree"; exit 1; fi
mv "$prefix" "$prefix.moved"
data=$(mktemp -d)
trap 'rm -rf "$data" "$prefix.moved"' EXIT
out=$(env -u DISPLAY -u WAYLAND_DISPLAY "$prefix.moved/bin/ribbojump" --headless --frames 60 \
      --data "$data" --screenshot "$data/shot.png" 2>&1) || { echo "$out"; echo "installed game failed"; exit 1; }
[ -s "$data/shot.png" ] || { echo "$out"; echo "no frame drawn from the installed game"; exit 1; }
echo "installed game ran 60 frames from $prefix.moved"
