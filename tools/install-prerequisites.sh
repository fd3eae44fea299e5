#!/usr/bin/env bash
# Installs everything the build and the tests need on a Debian machine: the 32-bit
# MinGW-w64 cross compiler, 32-bit Wine, Xvfb, the i386 ALSA libraries Wine's
# DirectSound goes through, GoogleTest's sources, ImageMagick for dialog
# screenshots, zip for the release archive, JACK (its dummy driver paces
# Wine's sound in real time for one test; its headers and the native C
# compiler build the test bed's loopback client, tools/jack-loopback.c) and
# stress-ng (tools/under-load.sh keeps every core busy with it), GNU time
# (the CPU-per-second benchmark).
# Quick when everything is already there.
set -euo pipefail

packages=(
  cmake make
  g++-mingw-w64-i686 mingw-w64-i686-dev
  wine wine32:i386 wine64
  xvfb xauth
  libasound2:i386 libasound2-plugins:i386
  googletest
  imagemagick
  zip unzip
  jackd2 libjack-jackd2-dev gcc libc6-dev
  stress-ng
  time
)

missing=()
for p in "${packages[@]}"; do
  name=${p%%:*}; arch=${p#*:}; [ "$arch" = "$p" ] && arch=""
  if [ -n "$arch" ]; then
    status=$(dpkg-query -W -f='${Status}' "$name:$arch" 2>/dev/null || true)
  else
    status=$(dpkg-query -W -f='${Status}' "$name" 2>/dev/null || true)
  fi
  case "$status" in *"install ok installed"*) ;; *) missing+=("$p");; esac
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  $SUDO dpkg --add-architecture i386
fi
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
