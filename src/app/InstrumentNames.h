// The 128 General MIDI program names in program order: the position of a
// name in the instrument list is its program number.
#pragma once

#include <array>
#include <string_view>

namespace brimolet {

// The names packed as General MIDI lists them, not one a line.
// clang-format off
inline constexpr std::array<std::string_view, 128> InstrumentNames = {
    "AcousticGrandPiano", "BrightAcousticPiano", "ElectricGrandPiano", "HonkyTonkPiano", "ElectricPiano1",
    "ElectricPiano2", "Harpsichord", "Clavinet", "Celesta", "Glockenspiel", "MusicBox", "Vibraphone",
    "Marimba", "Xylophone", "TubularBells", "Dulcimer", "DrawbarOrgan", "PercussiveOrgan", "RockOrgan",
    "ChurchOrgan", "ReedOrgan", "Accordion", "Harmonica", "TangoAccordion", "AcousticNylonGuitar",
    "AcousticSteelGuitar", "JazzElectricGuitar", "CleanElectricGuitar", "MutedElectricGuitar",
    "OverdrivenGuitar", "DistortionGuitar", "GuitarHarmonics", "AcousticBass", "FingeredElectricBass",
    "PickedElectricBass", "FretlessBass", "SlapBass1", "SlapBass2", "SynthBass1", "SynthBass2", "Violin",
    "Viola", "Cello", "Contrabass", "TremoloStrings", "PizzicatoStrings", "OrchestralHarp", "Timpani",
    "StringEnsemble1", "StringEnsemble2", "SynthStrings1", "SynthStrings2", "ChoirAahs", "VoiceOohs",
    "SynthVoice", "OrchestraHit", "Trumpet", "Trombone", "Tuba", "MutedTrumpet", "FrenchHorn", "BrassSection",
    "SynthBrass1", "SynthBrass2", "SopranoSax", "AltoSax", "TenorSax", "BaritoneSax", "Oboe", "EnglishHorn",
    "Bassoon", "Clarinet", "Piccolo", "Flute", "Recorder", "PanFlute", "BlownBottle", "Shakuhachi", "Whistle",
    "Ocarina", "SquareLead", "SawtoothLead", "CalliopeLead", "ChiffLead", "CharangLead", "VoiceLead",
    "FifthsLead", "BassandLead", "NewAgePad", "WarmPad", "PolySynthPad", "ChoirPad", "BowedPad", "MetallicPad",
    "HaloPad", "SweepPad", "SynthFXRain", "SynthFXSoundtrack", "SynthFXCrystal", "SynthFXAtmosphere",
    "SynthFXBrightness", "SynthFXGoblins", "SynthFXEchoes", "SynthFXSciFi", "Sitar", "Banjo", "Shamisen",
    "Koto", "Kalimba", "Bagpipe", "Fiddle", "Shanai", "TinkleBell", "Agogo", "SteelDrums", "Woodblock",
    "TaikoDrum", "MelodicTom", "SynthDrum", "ReverseCymbal", "GuitarFretNoise", "BreathNoise", "Seashore",
    "BirdTweet", "TelephoneRing", "Helicopter", "Applause", "Gunshot"};
// clang-format on

}  // namespace brimolet
