/*
 * Tracks which notes an output has on and builds the messages that turn them off. Both Sends mark
 * the note in sounding_ before the message goes to the device; NotesOff and the default
 * SilenceDevice read those marks to send only the note-offs needed. Once ResetAndClose has cleared
 * open_, Send and Silence do nothing.
 */
#include "playback/timeline/MidiOutput.h"

#include <algorithm>

namespace brimolet {

int ShortMessageLength(std::uint32_t status) {
    status &= 0xFF;
    if (status >= 0xF0) {
        if (status == 0xF1 || status == 0xF3) return 2;
        if (status == 0xF2) return 3;
        return 1;
    }
    const std::uint32_t kind = status & 0xF0;
    return kind == 0xC0 || kind == 0xD0 ? 2 : 3;
}

void MidiOutput::Send(std::uint32_t message) {
    if (!open_) return;
    MarkSounding(sounding_, message);
    Deliver(message);
}

void MidiOutput::Send(std::uint32_t message, double dueMs) {
    if (!open_) return;
    MarkSounding(sounding_, message);
    DeliverAt(message, dueMs);
}

void MidiOutput::ProgramChange(int channel, int program) {
    const std::uint32_t number = program < 0 ? 0u : static_cast<std::uint32_t>(program);
    Send((number << 8) | (0xC0u + static_cast<std::uint32_t>(channel)));
}

void MidiOutput::NotesOff(int channel, double dueMs) {
    if (channel < 0 || channel > 15) return;
    // Each Send clears its note's bit through MarkSounding, so a second call sends nothing for it.
    for (std::uint32_t key = 0; key < 128; ++key)
        if (sounding_[static_cast<std::size_t>(channel) * 128 + key])
            Send((key << 8) | (0x80u + static_cast<std::uint32_t>(channel)), dueMs);
}

void MarkSounding(SoundingNotes& sounding, std::uint32_t message) {
    const std::uint32_t status = message & 0xFF;
    const std::uint32_t key = (message >> 8) & 0xFF;
    const std::uint32_t velocity = (message >> 16) & 0xFF;
    const std::uint32_t kind = status & 0xF0;
    if (key > 127 || (kind != 0x80 && kind != 0x90)) return;
    const std::size_t slot = (status & 0x0F) * 128 + key;
    // 0x643C92 (channel 2, key 60, velocity 100) sets slot 2 * 128 + 60 = 316; the same with
    // velocity 0 clears it.
    sounding[slot] = kind == 0x90 && velocity != 0;
}

void MidiOutput::ResetAndClose() {
    if (!open_) return;
    // Must come before open_ is cleared, or Silence would skip the device.
    Silence();
    open_ = false;
    Close();
}

void MidiOutput::Silence() {
    if (open_) SilenceDevice();
}

bool SilenceMessage(const SoundingNotes& sounding, int step, std::uint32_t& message) {
    if (step < 0 || step >= SilenceSteps) return false;
    if (step < 16 * 128) {
        if (!sounding[static_cast<std::size_t>(step)]) return false;
        // Step 316 is key 60 on channel 2, so 0x3C82.
        message = (static_cast<std::uint32_t>(step % 128) << 8) | (0x80u + static_cast<std::uint32_t>(step / 128));
        return true;
    }
    // Step 2053 becomes 5: odd, so 123 on channel 5 / 2 = 2, giving 0x7BB2.
    step -= 16 * 128;
    // All Sound Off (120), then All Notes Off (123), channel by channel.
    message = ((step % 2 == 0 ? 120u : 123u) << 8) | (0xB0u + static_cast<std::uint32_t>(step / 2));
    return true;
}

void MidiOutput::SilenceDevice() {
    std::uint32_t message = 0;
    for (int step = 0; step < SilenceSteps; ++step)
        if (SilenceMessage(sounding_, step, message)) Deliver(message);
    // Deliver bypasses MarkSounding, so the bits are still set here; left set, the next silence
    // would repeat the note-offs.
    sounding_.reset();
}

MidiOpenResult MidiOpenResult::Success(std::unique_ptr<MidiOutput> output) {
    MidiOpenResult result;
    result.Output = std::move(output);
    return result;
}

MidiOpenResult MidiOpenResult::Failure(MidiResult code, std::string description) {
    MidiOpenResult result;
    result.Code = code;
    result.Description = std::move(description);
    return result;
}

}  // namespace brimolet
