#!/usr/bin/env bash
# `cmake --install` into a temporary prefix puts the programs, the help pages, the desktop entry,
# the icon and the MIME types where a desktop and the program itself look for them, and the
# installed program runs from there.
source "$(dirname "$0")/lib.sh"
e2e_init "$1"
BUILD=$(cd "$(dirname "$BUSPROBE")" && pwd)
PREFIX=$WORK/prefix

cmake --install "$BUILD" --prefix "$PREFIX" > "$WORK/install.out" 2>&1 || fail "cmake --install failed"

for f in bin/busprobe share/busprobe/help/index.html share/busprobe/help/script-language.html \
         share/busprobe/help/style.css share/applications/busprobe.desktop \
         share/icons/hicolor/scalable/apps/busprobe.svg share/mime/packages/busprobe.xml; do
  [ -f "$PREFIX/$f" ] || fail "$f was not installed"
done
[ -x "$PREFIX/bin/busprobe" ] || fail "bin/busprobe is not executable"
# The remote-control client goes along wherever it is built.
if [ -x "$BUILD/busprobe-remote" ]; then
  [ -x "$PREFIX/bin/busprobe-remote" ] || fail "busprobe-remote was built but not installed"
fi
# Every page of the source tree is installed.
for page in "$E2E_DIR"/../../help/*; do
  cmp -s "$page" "$PREFIX/share/busprobe/help/$(basename "$page")" || fail "help page $(basename "$page") differs"
done
grep -q '^Exec=busprobe %F$' "$PREFIX/share/applications/busprobe.desktop" || fail "desktop entry without Exec line"
grep -q 'application/x-busprobe-hex' "$PREFIX/share/mime/packages/busprobe.xml" || fail "MIME types incomplete"

# The installed program runs and finds its help pages beside bin/ (../share/busprobe/help).
"$PREFIX/bin/busprobe" --help > "$WORK/help.out" 2>&1 || fail "installed busprobe --help failed"
grep -q -- '--headless' "$WORK/help.out" || fail "installed busprobe printed no usage"
[ -f "$PREFIX/bin/../share/busprobe/help/index.html" ] || fail "help pages not found from bin/"
echo "PASS"
