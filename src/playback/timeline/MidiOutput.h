// MIDI output: an opened device and the outcome of an open (MidiResult.h:
// its codes). The device list is devices/MidiDevices.h.
#pragma once

#include <bitset>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "playback/timeline/MidiResult.h"

namespace brimolet {

// The number of bytes a short message with this status byte carries.
int ShortMessageLength(std::uint32_t status);

// Notes sounding, one bit per channel * 128 + key.
using SoundingNotes = std::bitset<16 * 128>;
// What a note-on or note-off does to them (a note-on of velocity 0 is a
// note-off); other messages leave them.
void MarkSounding(SoundingNotes& sounding, std::uint32_t message);

// A reset, step by step: a note-off for each sounding note, then All Sound
// Off and All Notes Off on each of the 16 channels. False for a step with
// nothing to send (a note not sounding).
constexpr int SilenceSteps = 16 * 128 + 16 * 2;
bool SilenceMessage(const SoundingNotes& sounding, int step, std::uint32_t& message);

// How early an output that places each message at its moment (a JACK
// port) wants it handed over: a sending thread that runs late by less than
// this changes nothing that is heard. bench_jack_onset --busy measured the
// playing thread, with every core busy, at most 5.3 ms late (p99 2.9 ms).
inline constexpr double HandoverLeadMs = 30.0;

// An opened device. Messages go out exactly as given; the output tracks
// the notes it has turned on so that a reset can turn each of them off.
class MidiOutput {
public:
    virtual ~MidiOutput() = default;
    MidiOutput(const MidiOutput&) = delete;
    MidiOutput& operator=(const MidiOutput&) = delete;

    // One packed short message (status in bits 0..7, data from bit 8), now.
    void Send(std::uint32_t message);
    // The same, due at dueMs on the steady clock (SteadyClock::NowMs). An
    // output that cannot place a message in time sends it at once; one that
    // can wants it handed over LeadMs() early, and in due order.
    void Send(std::uint32_t message, double dueMs);
    // How long before its due moment a message should be handed over.
    virtual double LeadMs() const { return 0.0; }
    // Whether the device takes sound yet: a sound server's new stream may
    // not for a while after the open, and what is due before then is late.
    virtual bool Flowing() const { return true; }
    // Empty while the device is there; once it has gone away (its server
    // stopped, its port was removed), what happened, naming the device.
    virtual std::string LostReason() const { return {}; }
    // Called at most once, on any thread, when the device goes away. Outputs
    // that cannot tell never call it.
    virtual void SetLostHandler(std::function<void()>) {}
    // The volume control's value (25..200) and how many tracks sound: an
    // output with a gain of its own (the built-in synthesizer) follows it,
    // at once; a MIDI port has only the velocities.
    virtual void SetVolume(int volume, int voices) {
        (void)volume;
        (void)voices;
    }
    // (program << 8) | (0xC0 + channel); program -1 (nothing selected) sends 0.
    void ProgramChange(int channel, int program);
    // A note-off for each note that this output turned on on that channel
    // and that is still on, due at dueMs (after what was handed over before).
    void NotesOff(int channel, double dueMs);
    // Note-off for every note still on, All Sound Off and All Notes Off on
    // all 16 channels, then releases the device. Later calls do nothing.
    void ResetAndClose();
    // The same silence, keeping the device open.
    void Silence();
    bool IsOpen() const { return open_; }

protected:
    MidiOutput() = default;
    virtual void Deliver(std::uint32_t message) = 0;
    virtual void DeliverAt(std::uint32_t message, double /*dueMs*/) { Deliver(message); }
    // How the silence reaches the device: by default a note-off for every
    // tracked note, then All Sound Off and All Notes Off on all 16 channels,
    // delivered. An output that holds messages back overrides it.
    virtual void SilenceDevice();
    virtual void Close() = 0;

private:
    SoundingNotes sounding_;
    bool open_ = true;
};

// The outcome of an open: Output is set exactly when Code is MidiResult::Ok.
struct MidiOpenResult {
    MidiResult Code = MidiResult::Ok;
    std::string Description;  // what went wrong, for the error box
    std::unique_ptr<MidiOutput> Output;

    static MidiOpenResult Success(std::unique_ptr<MidiOutput> output);
    static MidiOpenResult Failure(MidiResult code, std::string description);
};

}  // namespace brimolet
