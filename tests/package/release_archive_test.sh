#!/usr/bin/env bash
# The release archive as a user gets it: made by the same step as
# tools/package.sh, unpacked into a fresh folder, its checksums right, and
# the packed program run under Wine: --version and --list, with the packed
# plug-in found beside it.
#   release_archive_test.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
source_dir=$1
build=$2
work="$build/release-archive-test"
rm -rf "$work"
mkdir -p "$work"

fail() {
  echo "FAILED: $*" >&2
  exit 1
}

version=$(sed -n 's/^#define SONBRIDGE_VERSION_TEXT "\(.*\)"$/\1/p' "$build/generated/sonbridge_version.h")
[ -n "$version" ] || fail "no version in the build tree"
archive=$("$source_dir/tools/make-archive.sh" "$build" "$work/dist")
[ "$archive" = "$work/dist/sonbridge-$version-win32.zip" ] || fail "archive named $archive"

mkdir "$work/unpacked"
(cd "$work/unpacked" && unzip -q "$archive")
folder="$work/unpacked/sonbridge-$version-win32"
listed=$(cd "$folder" && ls | sort | tr '\n' ' ')
[ "$listed" = "LICENSE README-windows.txt SHA256SUMS sonbridge-host.exe sonbridge.dll " ] ||
  fail "the archive holds: $listed"
[ "$(ls "$work/unpacked")" = "sonbridge-$version-win32" ] || fail "more than the one folder"
(cd "$folder" && sha256sum --quiet -c SHA256SUMS) || fail "SHA256SUMS does not match"
grep -q "^Sonbridge $version for Windows" "$folder/README-windows.txt" || fail "README without the version"
grep -q $'\r$' "$folder/README-windows.txt" || fail "README-windows.txt has no CR LF line ends"
grep -q "^MIT License" "$folder/LICENSE" || fail "LICENSE is not the MIT licence"
for part in "sonbridge.dll" "sonbridge-host.exe" "--list" "Exit codes" "  7  " "32-bit program" \
  "-6 dBFS" "44100 Hz" "48000 Hz" "WASAPI" "--exclusive" "--verify" "  9  " '"Set"' "microphone" \
  "not signed" "LICENSE"; do
  grep -qF -- "$part" "$folder/README-windows.txt" || fail "README-windows.txt does not mention $part"
done

# Made again later, after the build's files were touched: the same bytes.
touch "$build/bin/sonbridge.dll" "$build/bin/sonbridge-host.exe"
sleep 1
again=$("$source_dir/tools/make-archive.sh" "$build" "$work/dist-again")
first_sum=$(sha256sum < "$archive")
[ "$(sha256sum < "$again")" = "$first_sum" ] || fail "a second archive of the same build differs"
# Every time inside it is the commit's.
epoch=$(git -C "$source_dir" log -1 --format=%ct 2>/dev/null || true)
if [ -n "$epoch" ]; then
  stamp=$(TZ=UTC i686-w64-mingw32-objdump -p "$folder/sonbridge.dll" | sed -n 's/^Time\/Date\s*//p' | head -n 1)
  [ "$(TZ=UTC date -d "$stamp" +%s)" = "$epoch" ] || fail "the DLL's time stamp $stamp is not the commit's"
fi

# Only system DLLs: a user's machine has no MinGW runtime.
for file in sonbridge.dll sonbridge-host.exe; do
  imports=$(i686-w64-mingw32-objdump -p "$folder/$file" | sed -n 's/^\s*DLL Name: //p' | tr 'A-Z' 'a-z' | sort | tr '\n' ' ')
  for dll in $imports; do
    case "$dll" in
      kernel32.dll|user32.dll|gdi32.dll|advapi32.dll|ole32.dll|oleaut32.dll|shell32.dll|\
      version.dll|dsound.dll|winmm.dll|msvcrt.dll) ;;
      *) fail "$file imports $dll" ;;
    esac
  done
done

program="$folder/sonbridge-host.exe"
windows_folder=$(winepath -w "$folder")
# Bounded: a hang ends the test, not ctest's timeout.
output=$(timeout 120 wine "$program" --version | tr -d '\r') || fail "--version ended with $?"
expected="sonbridge-host $version
plug-in $windows_folder\\sonbridge.dll: version $version"
[ "$output" = "$expected" ] || fail "--version printed:
$output
instead of:
$expected"

output=$(timeout 120 wine "$program" --list | tr -d '\r') || fail "--list ended with $?"
first=$(printf '%s\n' "$output" | head -n 1)
[ "$first" = "Plug-in $windows_folder\\sonbridge.dll, version $version" ] || fail "--list began: $first"
printf '%s\n' "$output" | grep -q '^DirectSound playback devices' || fail "--list listed no DirectSound devices:
$output"
echo "release archive $archive: unpacked, checked and run"
