#include "playback/devices/jack/JackPortWatch.h"

#include <jack/jack.h>

#include <atomic>

namespace brimolet {

struct JackPortWatch::State {
    jack_client_t* client = nullptr;
    std::function<void()> changed;
    std::atomic<bool> gone{false};

    static void Registration(jack_port_id_t, int, void* arg) {
        auto* self = static_cast<State*>(arg);
        if (!self->gone && self->changed) self->changed();
    }
    static void Shutdown(void* arg) { static_cast<State*>(arg)->gone = true; }
};

std::unique_ptr<JackPortWatch> JackPortWatch::Start(const std::string& clientName, std::function<void()> changed) {
    auto state = std::make_unique<State>();
    state->changed = std::move(changed);
    jack_status_t status{};
    state->client = jack_client_open((clientName + "-ports").c_str(), JackNoStartServer, &status);
    if (!state->client) return nullptr;
    // The server sends notifications only to active clients; one without a
    // process callback is not part of the graph.
    if (jack_set_port_registration_callback(state->client, &State::Registration, state.get()) != 0 ||
        (jack_on_shutdown(state->client, &State::Shutdown, state.get()), jack_activate(state->client) != 0)) {
        jack_client_close(state->client);
        return nullptr;
    }
    return std::unique_ptr<JackPortWatch>(new JackPortWatch(std::move(state)));
}

JackPortWatch::JackPortWatch(std::unique_ptr<State> state) : state_(std::move(state)) {}

JackPortWatch::~JackPortWatch() {
    // A client whose server has stopped is left alone: libjack can crash
    // closing it. Its state stays with it.
    if (state_->gone) {
        (void)state_.release();
        return;
    }
    jack_deactivate(state_->client);
    jack_client_close(state_->client);
}

bool JackPortWatch::Alive() const { return !state_->gone; }

}  // namespace brimolet
