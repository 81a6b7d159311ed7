#!/usr/bin/env python3
"""Writes the program's two short sounds, Tink.wav (a recording starts) and Pop.wav (it ends):
16-bit mono, 44.1 kHz, a few kilobytes each. Run it again after changing a sound."""
import math
import pathlib
import struct
import wave

RATE = 44100


def write(name, samples):
    path = pathlib.Path(__file__).with_name(name)
    with wave.open(str(path), "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(RATE)
        out.writeframes(b"".join(struct.pack("<h", round(max(-1.0, min(1.0, s)) * 32767)) for s in samples))


def tink():
    # A small bell: two bright partials, a 2 ms attack and a quick exponential decay.
    length = int(RATE * 0.16)
    for i in range(length):
        t = i / RATE
        envelope = min(1.0, t / 0.002) * math.exp(-t / 0.035)
        yield envelope * (0.55 * math.sin(2 * math.pi * 2637 * t) + 0.2 * math.sin(2 * math.pi * 3951 * t))


def pop():
    # A soft pop: a falling tone from 700 Hz to 220 Hz that dies away in a tenth of a second.
    length = int(RATE * 0.11)
    phase = 0.0
    for i in range(length):
        t = i / RATE
        frequency = 220 + 480 * math.exp(-t / 0.025)
        phase += 2 * math.pi * frequency / RATE
        envelope = min(1.0, t / 0.003) * math.exp(-t / 0.028)
        yield 0.7 * envelope * math.sin(phase)


write("Tink.wav", list(tink()))
write("Pop.wav", list(pop()))
