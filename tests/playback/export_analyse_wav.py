"""Analyses a 16-bit PCM WAV file with numpy. Prints:
  format <channels> <sample rate> <bytes per sample> <frames>
  pitch <start ms> <end ms> <dominant frequency in Hz>   for each START:END argument
  peak <largest absolute sample>
  onset <ms>                                              for each note onset found
A file whose peak stays below 64 is silent and has no onsets. An onset is where the 1 ms envelope first rises above 10 % of the file's peak
at the start or after at least 30 ms below 1 %.
"""
import sys
import wave

import numpy as np

with wave.open(sys.argv[1], "rb") as w:
    channels, width, rate, frames = w.getnchannels(), w.getsampwidth(), w.getframerate(), w.getnframes()
    data = np.frombuffer(w.readframes(frames), dtype="<i2").astype(np.float64)
print("format", channels, rate, width, frames)
mono = data.reshape(-1, channels).mean(axis=1) if channels > 1 else data

for segment in sys.argv[2:]:
    start_ms, end_ms = (float(x) for x in segment.split(":"))
    piece = mono[int(start_ms * rate / 1000):int(end_ms * rate / 1000)]
    spectrum = np.abs(np.fft.rfft(piece * np.hanning(len(piece)), n=1 << 18))
    k = int(np.argmax(spectrum[1:])) + 1
    # Parabolic interpolation around the peak bin.
    a, b, c = np.log(spectrum[k - 1:k + 2] + 1e-12)
    shift = 0.5 * (a - c) / (a - 2 * b + c)
    print("pitch", start_ms, end_ms, repr((k + shift) * rate / (1 << 18)))

window = rate // 1000
usable = len(mono) // window * window
envelope = np.abs(mono[:usable]).reshape(-1, window).max(axis=1)
peak = envelope.max() if len(envelope) else 0.0
print("peak", int(peak))
if peak < 64:
    envelope = []
quiet_run = 0
armed = True  # the file starts in silence
for i, level in enumerate(envelope):
    if level < 0.01 * peak:
        quiet_run += 1
        armed = armed or quiet_run >= 30
        continue
    quiet_run = 0
    if armed and level > 0.1 * peak:
        # Refine to the first sample above the threshold within this window.
        samples = np.abs(mono[i * window:(i + 1) * window])
        first = int(np.argmax(samples > 0.1 * peak))
        print("onset", repr((i * window + first) * 1000.0 / rate))
        armed = False
