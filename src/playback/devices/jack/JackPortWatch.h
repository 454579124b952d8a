// Tells when a port comes or goes on the JACK server: a client of its own
// with no process callback, so it takes part in no cycle (a stopped program
// still runs no JACK cycles), only in the server's notifications.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace brimolet {

class JackPortWatch {
public:
    // Null when no server can be reached. `changed` runs on libjack's
    // notification thread, after each registration or removal of a port.
    static std::unique_ptr<JackPortWatch> Start(const std::string& clientName, std::function<void()> changed);
    ~JackPortWatch();
    JackPortWatch(const JackPortWatch&) = delete;
    JackPortWatch& operator=(const JackPortWatch&) = delete;

    // False once its server has stopped.
    bool Alive() const;

private:
    struct State;
    explicit JackPortWatch(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace brimolet
