/*
 * Collects MIDI events from a JACK input together with their times. Process, on JACK's thread,
 * packs each event and pushes it into a lock-free ring; Arrivals drains the ring into a growing
 * list under a mutex and returns a copy. Messages and WaitFor both go through Arrivals, so earlier
 * events stay in every result.
 */
#include "JackMidiRecorder.h"

#include <jack/jack.h>
#include <jack/midiport.h>

#include <stdexcept>
#include <thread>

namespace brimolet::test {

JackMidiRecorder::JackMidiRecorder(const std::string& clientName) {
    jack_status_t status{};
    client_ = jack_client_open(clientName.c_str(), static_cast<jack_options_t>(JackNoStartServer | JackUseExactName),
                               &status);
    if (!client_) throw std::runtime_error("JACK recorder " + clientName + " could not connect to the server");
    port_ = jack_port_register(client_, "input", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
    if (!port_ || jack_set_process_callback(client_, &JackMidiRecorder::Process, this) != 0 ||
        jack_activate(client_) != 0) {
        jack_client_close(client_);
        throw std::runtime_error("JACK recorder " + clientName + " could not start");
    }
}

JackMidiRecorder::~JackMidiRecorder() {
    // Process uses the ring through a raw pointer to this object, so its calls must end before the
    // members go.
    jack_deactivate(client_);
    jack_client_close(client_);
}

std::string JackMidiRecorder::PortName() const { return jack_port_name(port_); }

// Real-time thread: copy each event of up to 3 bytes, with its moment, into the ring.
int JackMidiRecorder::Process(std::uint32_t frames, void* self) {
    auto* recorder = static_cast<JackMidiRecorder*>(self);
    void* buffer = jack_port_get_buffer(recorder->port_, frames);
    jack_nframes_t startFrame = 0;
    jack_time_t start = 0, next = 0;
    float periodUs = 0;
    jack_get_cycle_times(recorder->client_, &startFrame, &start, &next, &periodUs);
    // Taken from the cycle's own start and end: 256 frames over 5333 us give about 20.8 us a
    // frame, so an event at frame 128 lies about 2667 us after the start.
    const double usPerFrame = static_cast<double>(next - start) / frames;
    const std::uint32_t count = jack_midi_get_event_count(buffer);
    for (std::uint32_t i = 0; i < count; ++i) {
        jack_midi_event_t event;
        if (jack_midi_event_get(&event, buffer, i) != 0) continue;
        Arrival arrival{0, static_cast<double>(start) + event.time * usPerFrame};
        // The first byte lands lowest: 90 3C 64 in hex becomes 0x643C90. Bytes past the third are
        // left out.
        for (std::size_t b = 0; b < event.size && b < 3; ++b)
            arrival.Message |= std::uint32_t(event.buffer[b]) << (8 * b);
        recorder->ring_->Push(arrival);  // dropped when the reader has fallen that far behind
    }
    return 0;
}

// Call with mutex_ held: it guards arrivals_ and keeps the ring to one reader at a time.
void JackMidiRecorder::Drain() {
    Arrival arrival{};
    while (ring_->Pop(arrival)) {
        arrivals_.push_back(arrival);
    }
}

std::vector<JackMidiRecorder::Arrival> JackMidiRecorder::Arrivals() {
    std::lock_guard lock(mutex_);
    Drain();
    return arrivals_;
}

std::vector<std::uint32_t> JackMidiRecorder::Messages() {
    std::vector<std::uint32_t> messages;
    for (const auto& arrival : Arrivals()) messages.push_back(arrival.Message);
    return messages;
}

// The count runs from the recorder's start, not from the previous call. On timeout the result is
// whatever has come, possibly fewer than asked for; the list is read before the clock, so even a
// zero timeout looks once.
std::vector<std::uint32_t> JackMidiRecorder::WaitFor(std::size_t count, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        auto messages = Messages();
        if (messages.size() >= count || std::chrono::steady_clock::now() >= deadline) return messages;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

}  // namespace brimolet::test
