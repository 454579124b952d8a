/*
 * Records one JACK input through a ring shared by two threads. JACK's process thread runs Process,
 * which writes a cycle's samples and moves tail_; the test's thread calls Take, which copies them
 * out and moves head_. Connect a source with ListenTo before expecting sound from it.
 */
#include "JackAudioRecorder.h"

#include <algorithm>
#include <stdexcept>

namespace brimolet::test {

JackAudioRecorder::JackAudioRecorder(const std::string& clientName, double seconds) {
    jack_status_t status{};
    client_ = jack_client_open(clientName.c_str(), static_cast<jack_options_t>(JackNoStartServer | JackUseExactName),
                               &status);
    if (!client_) throw std::runtime_error("JACK audio recorder " + clientName + " could not connect to the server");
    // Sized before activation, because Process may run as soon as the client is active; 10 s at
    // 48000 Hz make 480000 samples.
    ring_.resize(static_cast<std::size_t>(seconds * jack_get_sample_rate(client_)));
    port_ = jack_port_register(client_, "input", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    if (ring_.empty() || !port_ || jack_set_process_callback(client_, &JackAudioRecorder::Process, this) != 0 ||
        jack_activate(client_) != 0) {
        // The destructor does not run when a constructor throws, so the client is closed by hand.
        jack_client_close(client_);
        throw std::runtime_error("JACK audio recorder " + clientName + " could not start");
    }
}

JackAudioRecorder::~JackAudioRecorder() {
    jack_deactivate(client_);
    jack_client_close(client_);
}

std::string JackAudioRecorder::PortName() const { return jack_port_name(port_); }

double JackAudioRecorder::SampleRate() const { return jack_get_sample_rate(client_); }

// Also false when the two ports are connected already, as jack_connect then returns EEXIST.
bool JackAudioRecorder::ListenTo(const std::string& sourcePort) {
    return jack_connect(client_, sourcePort.c_str(), jack_port_name(port_)) == 0;
}

namespace {

// The port's buffer is JACK's shared memory, filled by the client before us
// in the graph; jackd orders the two cycles through futexes that
// ThreadSanitizer cannot see, so this one read is left out of its view.
__attribute__((no_sanitize("thread"))) float PortSample(const float* buffer, std::size_t i) { return buffer[i]; }

}  // namespace

int JackAudioRecorder::Process(jack_nframes_t frames, void* self) {
    auto* recorder = static_cast<JackAudioRecorder*>(self);
    const auto* samples = static_cast<const float*>(jack_port_get_buffer(recorder->port_, frames));
    const std::size_t size = recorder->ring_.size();
    const std::size_t tail = recorder->tail_.load(std::memory_order_relaxed);
    // Both indices only grow, and the modulo is applied on access, so tail - head is the number of
    // samples waiting. The acquire pairs with the release in Take: a slot is overwritten only
    // after it has been copied out.
    if (size - (tail - recorder->head_.load(std::memory_order_acquire)) < frames) return 0;  // a cycle is dropped whole
    for (std::size_t i = 0; i < frames; ++i) recorder->ring_[(tail + i) % size] = PortSample(samples, i);
    recorder->tail_.store(tail + frames, std::memory_order_release);
    return 0;
}

// Only one thread at a time may call this, since it alone moves head_. Samples arriving during the
// copy lie past the tail read here and stay for the next call.
std::vector<float> JackAudioRecorder::Take() {
    const std::size_t head = head_.load(std::memory_order_relaxed);
    const std::size_t tail = tail_.load(std::memory_order_acquire);
    std::vector<float> samples(tail - head);
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = ring_[(head + i) % ring_.size()];
    head_.store(tail, std::memory_order_release);
    return samples;
}

}  // namespace brimolet::test
