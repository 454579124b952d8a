"""Prints what a MusicXML score writes, one record a line: each part's key
("key PART FIFTHS MODE") and every note in order ("note PART MEASURE STEP
ALTER OCTAVE TYPE DOTS ACCIDENTAL TUPLET BEAM"), rests as "rest PART
MEASURE TYPE DOTS TUPLET"."""
import sys
import xml.etree.ElementTree as ET

score = ET.parse(sys.argv[1]).getroot()
for part in score.findall("part"):
    pid = part.get("id")
    for measure in part.findall("measure"):
        for key in measure.findall("attributes/key"):
            print("key", pid, key.findtext("fifths"), key.findtext("mode") or "major")
        for note in measure.findall("note"):
            if note.find("grace") is not None:
                continue
            kind = note.findtext("type") or "measure"
            dots = len(note.findall("dot"))
            tuplet = note.findtext("time-modification/actual-notes") or "-"
            if note.find("rest") is not None:
                print("rest", pid, measure.get("number"), kind, dots, tuplet)
                continue
            beam = "-"
            for b in note.findall("beam"):
                if b.get("number", "1") == "1":
                    beam = b.text
            print("note", pid, measure.get("number"), note.findtext("pitch/step"),
                  note.findtext("pitch/alter") or "0", note.findtext("pitch/octave"), kind, dots,
                  note.findtext("accidental") or "-", tuplet, beam)
