// The smallest JACK MIDI client, the peer of the program's launch: opens a
// client, connects its output to the port named on the command line and
// sends one note-on in its first connected cycle, then waits for that cycle
// to pass and ends.
//   bench_jack_hello CLIENT:PORT
#include <jack/jack.h>
#include <jack/midiport.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

namespace {

jack_port_t* port = nullptr;
std::atomic<bool> sent{false};

int Process(jack_nframes_t frames, void*) {
    void* buffer = jack_port_get_buffer(port, frames);
    jack_midi_clear_buffer(buffer);
    if (!sent && jack_port_connected(port) > 0) {
        const jack_midi_data_t noteOn[3] = {0x90, 60, 100};
        sent = jack_midi_event_write(buffer, 0, noteOn, 3) == 0;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s CLIENT:PORT\n", argv[0]);
        return 2;
    }
    jack_client_t* client = jack_client_open("hello", JackNoStartServer, nullptr);
    if (!client) return 1;
    port = jack_port_register(client, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    jack_set_process_callback(client, Process, nullptr);
    if (!port || jack_activate(client) != 0 || jack_connect(client, jack_port_name(port), argv[1]) != 0) return 1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!sent && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    jack_deactivate(client);
    jack_client_close(client);
    return sent ? 0 : 1;
}
