"""Reads a MIDI file with mido and prints what it holds, one item a line:
  file <type> <ticks per beat> <tracks>
  tempo <microseconds per beat>
  name <track index> <text>
  msg <track index> <absolute tick> <seconds> <type> <channel> <data1> <data2>
"""
import sys

import mido

mid = mido.MidiFile(sys.argv[1])
print("file", mid.type, mid.ticks_per_beat, len(mid.tracks))
tempo = 500000
for index, track in enumerate(mid.tracks):
    tick = 0
    for msg in track:
        tick += msg.time
        if msg.type == "set_tempo":
            tempo = msg.tempo
            print("tempo", msg.tempo)
        elif msg.type == "track_name":
            print("name", index, msg.name)
        elif not msg.is_meta:
            seconds = mido.tick2second(tick, mid.ticks_per_beat, tempo)
            if msg.type == "program_change":
                data = (msg.program, 0)
            else:
                data = (msg.note, msg.velocity)
            print("msg", index, tick, repr(seconds), msg.type, msg.channel, *data)
