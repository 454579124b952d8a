"""Reads a MusicXML score (.musicxml or .mxl) with the standard library and
prints one record a line: title, parts, time signature, tempi, and every
measure whose durations do not add up to the time signature."""
import sys
import xml.etree.ElementTree as ET
import zipfile
from fractions import Fraction


def load(path):
    if path.endswith(".mxl"):
        with zipfile.ZipFile(path) as archive:
            names = archive.namelist()
            print("first", names[0], archive.getinfo(names[0]).compress_type)
            container = ET.fromstring(archive.read("META-INF/container.xml"))
            root = container.find("rootfiles/rootfile").get("full-path")
            return ET.fromstring(archive.read(root))
    return ET.parse(path).getroot()


score = load(sys.argv[1])
print("title", score.findtext("work/work-title"))
for part in score.findall("part-list/score-part"):
    print("part", part.get("id"), part.findtext("part-name"))
divisions = beats = beat_type = None
for part in score.findall("part"):
    ties = tuplets = 0
    for measure in part.findall("measure"):
        attributes = measure.find("attributes")
        if attributes is not None:
            divisions = int(attributes.findtext("divisions"))
            beats = int(attributes.findtext("time/beats"))
            beat_type = int(attributes.findtext("time/beat-type"))
            print("time", part.get("id"), beats, beat_type)
        for sound in measure.findall("direction/sound"):
            print("tempo", part.get("id"), measure.get("number"), sound.get("tempo"))
        total = Fraction(0)
        for note in measure.findall("note"):
            total += Fraction(int(note.findtext("duration")), divisions)
            ties += len(note.findall("tie"))
            tuplets += len(note.findall("notations/tuplet"))
        if total != Fraction(4 * beats, beat_type):
            print("badmeasure", part.get("id"), measure.get("number"), total)
    print("marks", part.get("id"), ties, tuplets, len(part.findall("measure")))
