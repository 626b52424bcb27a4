"""The game's sounds, synthesised: a chiptune music loop, the jump blip and the
weapons' shots. 16-bit mono PCM WAV at 22050 Hz.

Every note and effect rises from silence and fades back to it, so sounds never
click, and the music loop (whole bars, nothing ringing past the last bar) joins
its end to its start seamlessly.
"""

import math
import random
import struct
import wave

RATE = 22050

# Loudest sample of each sound, as a fraction of full scale. The mixer adds the
# sounds up, so the music's peak and any effect's peak together stay below full
# scale, with room left for the resampling to the device's rate: the music
# with a jump (or a shot) over it never clips.
MUSIC_PEAK = 0.5
EFFECT_PEAK = 0.35


# --- waveforms: phase in [0, 1) -> amplitude in [-1, 1] ---

def square(phase, duty=0.5):
    return 1.0 if phase < duty else -1.0


def triangle(phase):
    return 4.0 * abs(phase - 0.5) - 1.0


def midi_hz(note):
    return 440.0 * 2.0 ** ((note - 69) / 12.0)


def envelope(i, length, attack, release, decay=0.0):
    """Linear attack and release around an exponential decay; 0 at both ends."""
    t = i / RATE
    level = math.exp(-decay * t)
    if i < attack:
        level *= i / attack
    if i > length - release:
        level *= max(0.0, (length - i) / release)
    return level


def add_tone(mix, start, length, hz, amp, wave_fn, decay=0.0):
    attack = int(0.004 * RATE)
    release = min(int(0.012 * RATE), length // 2)
    step = hz / RATE
    for i in range(length):
        if start + i >= len(mix):
            break
        mix[start + i] += amp * wave_fn((i * step) % 1.0) * envelope(i, length, attack, release, decay)


def add_noise_hit(mix, start, seconds, amp, decay, rng, smooth=0.0, tone_hz=0.0, tone_amp=0.0):
    """A noise burst (optionally low-passed by `smooth`) with an optional body tone."""
    length = int(seconds * RATE)
    low = 0.0
    for i in range(length):
        if start + i >= len(mix):
            break
        noise = rng.random() * 2.0 - 1.0
        low = low * smooth + noise * (1.0 - smooth)
        body = tone_amp * math.sin(2 * math.pi * tone_hz * i / RATE) if tone_hz else 0.0
        mix[start + i] += (amp * low + body) * envelope(i, length, 20, 60, decay)


def add_sweep(mix, start, seconds, hz_from, hz_to, amp, wave_fn, decay=0.0):
    """A tone gliding exponentially between two pitches (phase kept continuous)."""
    length = int(seconds * RATE)
    phase = 0.0
    for i in range(length):
        hz = hz_from * (hz_to / hz_from) ** (i / length)
        mix[start + i] += amp * wave_fn(phase) * envelope(i, length, 40, 80, decay)
        phase = (phase + hz / RATE) % 1.0


def to_pcm(mix, peak):
    loudest = max(abs(s) for s in mix) or 1.0
    scale = peak * 32767 / loudest
    return b"".join(struct.pack("<h", round(s * scale)) for s in mix)


def write_wav(path, mix, peak):
    with wave.open(str(path), "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(RATE)
        out.writeframes(to_pcm(mix, peak))


# --- music ---

STEP = 2646                # samples per sixteenth note: 125 beats a minute
BAR = 16 * STEP

# Per bar: bass root (MIDI) and the chord that the arpeggio walks.
CHORDS = [
    (45, (69, 72, 76)),  # A minor
    (41, (65, 69, 72)),  # F
    (48, (67, 72, 76)),  # C
    (43, (67, 71, 74)),  # G
    (45, (69, 72, 76)),  # A minor
    (41, (65, 69, 72)),  # F
    (43, (67, 71, 74)),  # G
    (40, (68, 71, 76)),  # E, leading back to A minor
]

# Melody as (MIDI note or None for a rest, length in sixteenths), 16 per bar.
MELODY = [
    (76, 4), (72, 2), (74, 2), (76, 4), (69, 4),
    (77, 4), (76, 2), (74, 2), (72, 4), (69, 4),
    (67, 2), (72, 2), (76, 4), (79, 4), (76, 2), (72, 2),
    (74, 6), (71, 2), (67, 4), (None, 4),
    (76, 4), (72, 2), (74, 2), (76, 4), (81, 4),
    (77, 2), (76, 2), (77, 2), (81, 2), (79, 4), (77, 4),
    (74, 2), (76, 2), (79, 4), (71, 4), (74, 4),
    (76, 4), (71, 4), (68, 4), (None, 4),
]

BASS_PATTERN = (0, 0, 12, 0, 7, 0, 12, 7)  # semitones above the root, in eighths


def make_music():
    mix = [0.0] * (BAR * len(CHORDS))
    rng = random.Random(125)
    pos = 0
    for note, length in MELODY:
        if note is not None:
            add_tone(mix, pos, length * STEP, midi_hz(note), 0.22,
                     lambda p: square(p, 0.25), decay=1.5)
        pos += length * STEP
    assert pos == len(mix), "the melody must fill whole bars"
    for bar, (root, chord) in enumerate(CHORDS):
        start = bar * BAR
        for eighth, offset in enumerate(BASS_PATTERN):
            add_tone(mix, start + eighth * 2 * STEP, 2 * STEP - STEP // 4,
                     midi_hz(root + offset), 0.34, triangle, decay=2.0)
        for sixteenth in range(16):
            add_tone(mix, start + sixteenth * STEP, STEP, midi_hz(chord[sixteenth % 3] + 12),
                     0.05, lambda p: square(p, 0.125), decay=8.0)
        for beat in range(4):
            beat_start = start + beat * 4 * STEP
            if beat % 2 == 0:
                add_sweep(mix, beat_start, 0.14, 140.0, 45.0, 0.45, lambda p: math.sin(2 * math.pi * p), 18.0)
            else:
                add_noise_hit(mix, beat_start, 0.12, 0.22, 25.0, rng, tone_hz=190.0, tone_amp=0.08)
            add_noise_hit(mix, beat_start + 2 * STEP, 0.035, 0.08, 60.0, rng)
    return mix


# --- effects ---

def make_jump():
    mix = [0.0] * int(0.15 * RATE)
    add_sweep(mix, 0, 0.15, 280.0, 760.0, 0.5, square, decay=6.0)
    return mix


def make_shot():
    rng = random.Random(7)
    mix = [0.0] * int(0.16 * RATE)
    add_noise_hit(mix, 0, 0.16, 0.6, 24.0, rng, smooth=0.2)
    add_sweep(mix, 0, 0.12, 1200.0, 180.0, 0.35, square, decay=20.0)
    return mix


def make_shotgun():
    rng = random.Random(48)
    mix = [0.0] * int(0.32 * RATE)
    add_noise_hit(mix, 0, 0.32, 0.8, 11.0, rng, smooth=0.55)
    add_sweep(mix, 0, 0.2, 110.0, 40.0, 0.5, lambda p: math.sin(2 * math.pi * p), 12.0)
    return mix


def make_ice():
    mix = [0.0] * int(0.28 * RATE)
    add_sweep(mix, 0, 0.28, 1900.0, 880.0, 0.4, triangle, decay=7.0)
    add_sweep(mix, 0, 0.2, 2850.0, 1320.0, 0.15, lambda p: square(p, 0.25), decay=12.0)
    return mix


def make_flame():
    rng = random.Random(80)
    mix = [0.0] * int(0.22 * RATE)
    length = len(mix)
    low = 0.0
    for i in range(length):
        low = low * 0.7 + (rng.random() * 2.0 - 1.0) * 0.3
        swell = math.sin(math.pi * i / length)  # 0 at both ends
        crackle = 0.5 if rng.random() < 0.01 else 0.0
        mix[i] = (0.8 * low + crackle * (rng.random() - 0.5)) * swell
    return mix


# Name -> (file name, generator, peak). The names are what audio.json and the
# weapon table use.
SOUNDS = {
    "music": ("music.wav", make_music, MUSIC_PEAK),
    "jump": ("jump.wav", make_jump, EFFECT_PEAK),
    "shot": ("shot.wav", make_shot, EFFECT_PEAK),
    "shotgun": ("shotgun.wav", make_shotgun, EFFECT_PEAK),
    "ice": ("ice.wav", make_ice, EFFECT_PEAK),
    "flame": ("flame.wav", make_flame, EFFECT_PEAK),
}
