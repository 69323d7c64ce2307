#!/bin/sh
# Stages the files of an installed Vorenta from the Windows build folder, stripped, and packs them
# as Vorenta-<version>-setup.exe (NSIS) and Vorenta-<version>-windows.zip.
set -eu
export LC_ALL=C
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "$1" && pwd)
. "$build/package-files.sh"

stage="$build/package/Vorenta-$version"
rm -rf "$build/package"
mkdir -p "$stage/platforms"
# shellcheck disable=SC2086
cp "$build/Vorenta.exe" $qt_dlls $runtime_dlls "$stage/"
cp "$qt_platform" "$stage/platforms/"
find "$stage" -name '*.exe' -o -name '*.dll' | xargs "$strip" --strip-unneeded
icons="$root/dist/icons"
icotool -c -o "$stage/Vorenta.ico" "$icons"/16x16/apps/*.png "$icons"/24x24/apps/*.png \
  "$icons"/32x32/apps/*.png "$icons"/48x48/apps/*.png "$icons"/64x64/apps/*.png \
  "$icons"/128x128/apps/*.png -r "$icons"/256x256/apps/*.png

# The installer installs and removes these files and no others.
files="$build/package/files.nsh"
(
  cd "$stage"
  echo '!macro InstallFiles'
  find . -type f | sort | sed 's|^\./||; s|/|\\|g' | while read -r file; do
    case "$file" in
      *\\*) echo "  SetOutPath \"\$INSTDIR\\${file%\\*}\"" ;;
      *) echo '  SetOutPath "$INSTDIR"' ;;
    esac
    echo "  File \"$stage/$(echo "$file" | tr '\\' /)\""
  done
  echo '  SetOutPath "$INSTDIR"'
  echo '!macroend'
  echo '!macro RemoveFiles'
  find . -type f | sort | sed 's|^\./||; s|/|\\|g; s|.*|  Delete "$INSTDIR\\&"|'
  find . -depth -type d ! -name . | sed 's|^\./||; s|/|\\|g; s|.*|  RMDir "$INSTDIR\\&"|'
  echo '!macroend'
) >"$files"

size_kb=$(du -sk "$stage" | cut -f1)
setup="$build/Vorenta-$version-setup.exe"
makensis -V2 -NOCD -DVERSION="$version" -DOUTFILE="$setup" -DSIZE_KB="$size_kb" \
  "-X!include $files" "$root/dist/windows/vorenta.nsi"

zip="$build/Vorenta-$version-windows.zip"
rm -f "$zip"
(cd "$build/package" && zip -qr9X "$zip" "Vorenta-$version")
echo "$setup"
echo "$zip"
