#!/usr/bin/env bash
# Writes the release archive from an existing build tree, building and
# testing nothing:
#   tools/make-archive.sh BUILD_DIR OUT_DIR
# makes OUT_DIR/sonbridge-<version>-win32.zip, with sonbridge.dll,
# sonbridge-host.exe, README-windows.txt, LICENSE and SHA256SUMS in a folder
# of the same name, and prints the archive's path.
#
# Two archives made from one commit are byte for byte the same: every time
# written into them (the programs' own time stamps, which strip sets, and
# the files' times in the zip) is SOURCE_DATE_EPOCH, which defaults to the
# time of the commit checked out.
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

if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH=$(git -C "$here" log -1 --format=%ct 2>/dev/null || true)
fi
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  # Not a checkout: the sources' own newest time stands for the commit's.
  SOURCE_DATE_EPOCH=$(find "$here" -path "$here/build*" -prune -o -type f -printf '%T@\n' |
    sort -n | tail -n 1 | cut -d. -f1)
fi
export SOURCE_DATE_EPOCH
# The zip keeps local times: one zone for everyone.
export TZ=UTC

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
sed -e 's/$/\r/' "$here/LICENSE" > "$stage/$name/LICENSE"
files=(sonbridge.dll sonbridge-host.exe README-windows.txt LICENSE)
(cd "$stage/$name" && sha256sum "${files[@]}" > SHA256SUMS)

touch -d "@$SOURCE_DATE_EPOCH" "$stage/$name"/* "$stage/$name"
chmod 0644 "$stage/$name"/*
chmod 0755 "$stage/$name"
archive="$out/$name.zip"
rm -f "$archive"
# The entries in a fixed order, without the extra fields that hold owners
# and more times.
(cd "$stage" && zip -q -X "$archive" "$name/" "${files[@]/#/$name/}" "$name/SHA256SUMS")
echo "$archive"
