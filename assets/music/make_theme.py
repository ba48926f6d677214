#!/usr/bin/env python3
"""Makes the launcher's theme, assets/music/theme.ogg: a slow one-minute pad that loops.

Every partial's frequency is a whole number of cycles over the minute and every envelope wraps
around, so the last sample leads straight into the first and the loop has no seam. The PCM is
written as a WAV file and encoded with oggenc (Debian's vorbis-tools) at a modest quality.

    python3 assets/music/make_theme.py            # writes assets/music/theme.ogg
"""

import array
import math
import os
import subprocess
import sys
import tempfile
import wave

RATE = 48000
SECONDS = 60
FRAMES = RATE * SECONDS

# Four chords of fifteen seconds (A minor, F major, C major, G major), as MIDI notes.
CHORDS = [
    [45, 57, 60, 64, 69],
    [41, 53, 57, 60, 65],
    [48, 55, 60, 64, 67],
    [43, 55, 59, 62, 67],
]
# A slow arpeggio over each chord, one note every 1.875 s.
MELODY = [69, 72, 76, 74, 72, 69, 67, 64,
          65, 69, 72, 69, 67, 65, 64, 60,
          67, 72, 76, 79, 76, 72, 67, 64,
          67, 71, 74, 79, 74, 71, 67, 62]


def cycles_per_loop(note):
    """The note's frequency rounded to a whole number of cycles over the loop."""
    hz = 440.0 * 2.0 ** ((note - 69) / 12.0)
    return round(hz * SECONDS)


def wrapped_window(n, start, length, fade):
    """1 inside [start, start + length), with raised-cosine crossfades of `fade` frames centred on
    both edges (a chord's fade-out and the next one's fade-in add up to 1), wrapping around the
    loop."""
    d = (n - start) % FRAMES
    if d >= FRAMES // 2:
        d -= FRAMES  # before the start, counting round the loop
    half = fade // 2
    if d < -half or d >= length + half:
        return 0.0
    if d < half:
        return 0.5 - 0.5 * math.cos(math.pi * (d + half) / fade)
    if d >= length - half:
        return 0.5 + 0.5 * math.cos(math.pi * (d - (length - half)) / fade)
    return 1.0


def render():
    left = array.array("f", bytes(4 * FRAMES))
    right = array.array("f", bytes(4 * FRAMES))
    two_pi_over = 2.0 * math.pi / FRAMES
    chord_len = FRAMES // len(CHORDS)
    fade = RATE * 3
    for index, chord in enumerate(CHORDS):
        start = index * chord_len
        for voice, note in enumerate(chord):
            k = cycles_per_loop(note)
            k2 = cycles_per_loop(note + 12)
            pan = 0.3 + 0.4 * (voice / (len(chord) - 1))
            amp = 0.055 if voice else 0.08
            # Only the frames where this chord sounds, with its fades on both sides.
            for offset in range(-fade, chord_len + fade):
                n = (start + offset) % FRAMES
                w = wrapped_window(n, start, chord_len, fade)
                if w == 0.0:
                    continue
                s = amp * w * (math.sin(two_pi_over * k * n) + 0.25 * math.sin(two_pi_over * k2 * n + voice))
                left[n] += s * (1.0 - pan)
                right[n] += s * pan
    note_len = FRAMES // len(MELODY)
    for index, note in enumerate(MELODY):
        start = index * note_len
        k = cycles_per_loop(note + 12)
        pan = 0.35 if index % 2 else 0.65
        for offset in range(note_len * 2):
            n = (start + offset) % FRAMES
            t = offset / RATE
            env = (1.0 - math.exp(-t * 40.0)) * math.exp(-t * 1.6)
            s = 0.07 * env * math.sin(two_pi_over * k * n)
            left[n] += s * (1.0 - pan)
            right[n] += s * pan
    return left, right


def write_wav(path, left, right):
    pcm = array.array("h", bytes(4 * FRAMES))
    for n in range(FRAMES):
        pcm[2 * n] = max(-32767, min(32767, int(left[n] * 32767)))
        pcm[2 * n + 1] = max(-32767, min(32767, int(right[n] * 32767)))
    if sys.byteorder != "little":
        pcm.byteswap()
    with wave.open(path, "wb") as out:
        out.setnchannels(2)
        out.setsampwidth(2)
        out.setframerate(RATE)
        out.writeframes(pcm.tobytes())


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    target = os.path.join(here, "theme.ogg")
    left, right = render()
    with tempfile.TemporaryDirectory() as tmp:
        wav = os.path.join(tmp, "theme.wav")
        write_wav(wav, left, right)
        # A fixed serial number keeps the file the same from one run to the next.
        subprocess.run(["oggenc", "--quiet", "--quality", "0", "--serial", "20",
                        "--title", "Vantor theme", "--output", target, wav], check=True)
    print(target, os.path.getsize(target), "bytes")


if __name__ == "__main__":
    main()
