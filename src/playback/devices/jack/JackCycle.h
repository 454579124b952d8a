// What one JACK process cycle does with the messages handed over to it,
// without JACK itself: each message due before the next cycle is written at
// the frame offset of its moment, mapped through the cycle's own start and
// length on JACK's clock (counting frames from the start would drift); late
// ones go at the first frame, and offsets never go back. A silence drops
// what still waits for its moment, then turns off, step by step, every note
// that went out and resets the 16 channels, resuming in the next cycle
// when the port's buffer is full. Nothing here blocks or allocates.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "playback/timeline/MidiOutput.h"

namespace brimolet {

// What passes from the sending thread to the process cycle.
struct JackEvent {
    enum Kind : std::uint8_t { Message, Silence };
    std::int64_t DueUs;  // on JACK's clock; 0: at once
    std::uint32_t Bytes;
    std::uint8_t Size;
    Kind What;
};

// A cycle's place on JACK's clock (jack_get_cycle_times).
struct JackCycleTimes {
    std::int64_t StartUs;
    std::int64_t NextStartUs;
    std::uint32_t Frames;
};

// The MIDI port's buffer of one cycle.
class MidiPortBuffer {
public:
    virtual ~MidiPortBuffer() = default;
    // False when the buffer has no room left this cycle.
    virtual bool Write(std::uint32_t offset, std::uint32_t bytes, std::uint8_t size) = 0;
};

class JackCycle {
public:
    static constexpr std::size_t Capacity = 4096;  // far more than a batch, or the lead, holds

    // Before a run: nothing waits, nothing sounds.
    void Reset();

    // One cycle: takes what `handedOver` gives (a ring's Pop(JackEvent&)),
    // up to a silence, then writes what is due into the port's buffer; on a
    // port connected to nothing, a silence has nothing to do. Returns true
    // when a silence was completed in this cycle.
    template <typename Source>
    bool Run(Source& handedOver, const JackCycleTimes& times, MidiPortBuffer& buffer, bool connected) {
        JackEvent event;
        while (!silencing_ && count_ < pending_.size() && handedOver.Pop(event)) {
            if (event.What == JackEvent::Silence) {
                silencing_ = true;
                silenceStep_ = 0;
                break;
            }
            pending_[(head_ + count_++) % pending_.size()] = event;
        }
        if (connected) return WriteDue(times, buffer);
        if (!silencing_) return false;
        head_ = count_ = 0;
        FinishSilence();
        return true;
    }

    std::size_t Waiting() const { return count_; }
    bool Silencing() const { return silencing_; }

private:
    bool WriteDue(const JackCycleTimes& times, MidiPortBuffer& buffer);
    bool WriteMessage(MidiPortBuffer& buffer, std::uint32_t offset, std::uint32_t bytes, std::uint8_t size);
    void FinishSilence();

    std::array<JackEvent, Capacity> pending_{};
    std::size_t head_ = 0, count_ = 0;
    SoundingNotes sounding_;  // what went out, for the silence
    bool silencing_ = false;
    int silenceStep_ = 0;
};

}  // namespace brimolet
