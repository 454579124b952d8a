"""Prints each note start of a MIDI file: its time in ms, its key."""
import sys
import mido

now = 0.0
for message in mido.MidiFile(sys.argv[1]):
    now += message.time
    if message.type == "note_on" and message.velocity > 0:
        print("note %.3f %d" % (now * 1000.0, message.note))
