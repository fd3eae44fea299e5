#!/usr/bin/env bash
# ./run-demo.sh as on a fresh machine: into a build folder of its own it
# builds only what it runs (the plug-in, the host, the converter), says each
# step on a line of its own, and plays the tone. Its build is a second build
# of the same sources, so the release archive made from it must have the
# same bytes as the one made from the main build.
#   demo_test.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
source_dir=$1
build=$2
demo="$build/demo-test"
rm -rf "$demo"

fail() {
  echo "FAILED: $*" >&2
  exit 1
}

BUILD_DIR="$demo" BUILD_JOBS=${BUILD_JOBS:-4} timeout 900 "$source_dir/run-demo.sh" \
  >"$build/demo-test.out" 2>"$build/demo-test.err" ||
  fail "run-demo.sh ended with $?: $(tail -n 20 "$build/demo-test.err")"
steps=$(grep -c '^run-demo: ' "$build/demo-test.err" || true)
[ "$steps" = 4 ] || fail "$steps step lines instead of 4: $(cat "$build/demo-test.err")"
for step in "run-demo: installing" "run-demo: building sonbridge.dll, sonbridge-host.exe and raw-to-wav.exe" \
  "run-demo: starting Wine" "run-demo: playing a 1000 Hz tone"; do
  grep -q "^$step" "$build/demo-test.err" || fail "no step \"$step\""
done
grep -q "^Summary" "$build/demo-test.out" || fail "no summary: $(cat "$build/demo-test.out")"
grep -q "saved as $demo/card-output.wav" "$build/demo-test.out" || fail "the card's output was not saved"

built=$(cd "$demo/bin" && ls | sort | tr '\n' ' ')
[ "$built" = "raw-to-wav.exe sonbridge-host.exe sonbridge.dll " ] || fail "the demo built: $built"

first=$("$source_dir/tools/make-archive.sh" "$build" "$demo/dist-main")
second=$("$source_dir/tools/make-archive.sh" "$demo" "$demo/dist-demo")
[ "$(sha256sum < "$first")" = "$(sha256sum < "$second")" ] ||
  fail "two builds of the same sources pack different archives"
echo "run-demo.sh: 4 steps, 3 programs built, archives of both builds $(sha256sum < "$first" | cut -c1-16)"
rm -rf "$demo"
