#!/usr/bin/env bash
# Writes the mixer tests' sounds: one second of a sine tone per format, each
# tone at its own pitch, rate and channel count, with Debian's encoders
# (sox, vorbis-tools, opus-tools, lame, flac). The files are committed; run
# this again only to change them. The Ogg files span several pages, so that
# damage inside one page is seen as a hole in the stream: the Opus one by
# short pages, the Vorbis one by noise on its right channel beside the tone
# on its left (the tests listen to the left).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# tone RATE CHANNELS HZ: one second at half of full scale, without dither.
tone() { sox -D -n -r "$1" -c "$2" -b 16 "$work/tone-$3.wav" synth 1 sine "$3" vol 0.5; echo "$work/tone-$3.wav"; }

cp "$(tone 11025 1 330)" tone.wav
sox -D -n -r 44100 -c 2 -b 16 "$work/tone-noise.wav" synth 1 sine 440 whitenoise vol 0.5
oggenc -Q -q 2 -o tone.ogg "$work/tone-noise.wav"
opusenc --quiet --bitrate 24 --max-delay 100 "$(tone 24000 1 550)" tone.opus
wav=$(tone 22050 1 660)
lame --quiet -b 64 "$wav" tone.mp3             # with its gapless (LAME) header frame
lame --quiet -t -b 32 "$wav" untagged.mp3      # bare frames, which may be strung together
flac -s -8 -f --no-padding -o tone.flac "$(tone 16000 1 880)"
