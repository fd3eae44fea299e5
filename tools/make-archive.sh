#!/usr/bin/env bash
# Writes the release archive from an existing build tree, building and
# testing nothing:
#   tools/make-archive.sh BUILD_DIR OUT_DIR
# makes OUT_DIR/sonbridge-<version>-win32.zip, with sonbridge.dll,
# sonbridge-host.exe, README-windows.txt and SHA256SUMS in a folder of the
# same name, and prints the archive's path.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$1
out=$2

version=$(sed -n 's/^#define SONBRIDGE_VERSION_TEXT "\(.*\)"$/\1/p' "$build/generated/sonbridge_version.h")
if [ -z "$version" ]; then
  echo "make-archive: no version in $build/generated/sonbridge_version.h (build first)" >&2
  exit 1
fi
for file in sonbridge.dll sonbridge-host.exe; do
  if [ ! -f "$build/bin/$file" ]; then
    echo "make-archive: $build/bin/$file is missing (build first)" >&2
    exit 1
  fi
done

name="sonbridge-$version-win32"
mkdir -p "$out"
out=$(cd "$out" && pwd)
stage=$(mktemp -d "$out/.stage.XXXXXX")
trap 'rm -rf "$stage"' EXIT
mkdir "$stage/$name"
cp -p "$build/bin/sonbridge.dll" "$build/bin/sonbridge-host.exe" "$stage/$name/"
# The build keeps debugging information for the tests; a user's copy needs
# none of it.
i686-w64-mingw32-strip --strip-debug "$stage/$name/sonbridge.dll" "$stage/$name/sonbridge-host.exe"
# Notepad and the console want CR LF.
sed -e "s/@VERSION@/$version/" -e 's/$/\r/' "$here/tools/README-windows.txt.in" \
  > "$stage/$name/README-windows.txt"
(cd "$stage/$name" && sha256sum sonbridge.dll sonbridge-host.exe README-windows.txt > SHA256SUMS)

# The build's times, not the clock's, so that one build packs the same.
touch -r "$build/bin/sonbridge.dll" "$stage/$name"/* "$stage/$name"
archive="$out/$name.zip"
rm -f "$archive"
(cd "$stage" && zip -q -X -r "$archive" "$name")
echo "$archive"
