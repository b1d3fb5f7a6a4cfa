#!/bin/sh
# Unpacks the Debian package into a temporary root, as dpkg would lay it out, and runs the player
# from there: its version, then the demo that came with it, headless for a second of frames.
# Usage: run_unpacked.sh <package.deb> <version>
set -eu
deb=$1
version=$2
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg-deb -x "$deb" "$root"

said=$("$root/usr/games/tavo" --version)
if [ "$said" != "tavo $version" ]; then
    echo "usr/games/tavo --version printed '$said', not 'tavo $version'"
    exit 1
fi

# The demo's save file goes beside the cartridge: play a copy, as the manual page says.
mkdir "$root/play"
cp "$root/usr/share/tavo/demo/demo.bin" "$root/usr/share/tavo/demo/bios.bin" \
    "$root/usr/share/tavo/demo/tavo_sound.bin" "$root/play/"
cd "$root/play"
XDG_CONFIG_HOME="$root/play" SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy \
    "$root/usr/games/tavo" --headless --frames 60 --no-frame-image demo.bin bios.bin tavo_sound.bin
if [ ! -s demo.sav ]; then
    echo "the packaged demo ran, but wrote no save file"
    exit 1
fi
echo "the packaged tavo $version runs its demo"
