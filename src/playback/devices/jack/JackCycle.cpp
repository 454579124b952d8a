/*
 * Spreads the waiting messages over one JACK cycle's frames and records the notes they leave on,
 * which a silence then works from. A message refused by a full buffer stays at the head, keeping
 * the order.
 */
#include "playback/devices/jack/JackCycle.h"

#include <algorithm>
#include <cmath>

namespace brimolet {

void JackCycle::Reset() {
    head_ = count_ = 0;
    sounding_.reset();
    silencing_ = false;
    silenceStep_ = 0;
}

bool JackCycle::WriteDue(const JackCycleTimes& times, MidiPortBuffer& buffer) {
    const std::uint32_t frames = std::max<std::uint32_t>(times.Frames, 1);
    // At 1024 frames over 21333 us, a message due 10000 us after the start lands on frame 480.
    const double usPerFrame =
        static_cast<double>(std::max<std::int64_t>(times.NextStartUs - times.StartUs, 1)) / frames;
    std::uint32_t offset = 0;
    while (count_ > 0) {
        const JackEvent& event = pending_[head_];
        const double at = std::nearbyint(static_cast<double>(event.DueUs - times.StartUs) / usPerFrame);
        if (at >= frames) break;  // a later cycle's
        offset = std::max(offset, at > 0 ? static_cast<std::uint32_t>(at) : 0u);
        if (!WriteMessage(buffer, offset, event.Bytes, event.Size)) return false;  // full: next cycle
        head_ = (head_ + 1) % pending_.size();
        --count_;
    }
    if (!silencing_) return false;
    head_ = count_ = 0;  // what still waits for its moment is dropped, as at a stop
    // The step advances only past a message that was written or not needed, so the next cycle
    // retries the refused one.
    for (std::uint32_t message = 0; silenceStep_ < SilenceSteps; ++silenceStep_)
        if (SilenceMessage(sounding_, silenceStep_, message) && !WriteMessage(buffer, offset, message, 3)) return false;
    FinishSilence();
    return true;
}

bool JackCycle::WriteMessage(MidiPortBuffer& buffer, std::uint32_t offset, std::uint32_t bytes, std::uint8_t size) {
    if (!buffer.Write(offset, bytes, size)) return false;
    // Marked only once accepted, so a refused message changes no note's state.
    MarkSounding(sounding_, bytes);
    return true;
}

void JackCycle::FinishSilence() {
    sounding_.reset();
    silencing_ = false;
}

}  // namespace brimolet
