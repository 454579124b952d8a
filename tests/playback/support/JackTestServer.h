// A private JACK server with the dummy driver, for tests that need a real
// MIDI or audio peer. Each server takes a name of a small fixed set that no
// other live server holds (a lock file per name), so tests run in parallel
// and JACK reuses the registry entry of a server killed hard; clients of
// this process find it through JACK_DEFAULT_SERVER.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace brimolet::test {

class JackTestServer {
public:
    // Starts `jackd -n brimolet-test-<N> -d dummy -r <rate> -p <period>` and waits
    // until a client can connect; throws std::runtime_error when it does not
    // come up. A longer period (1024 frames, 21 ms) keeps a loaded machine
    // (ctest -j) from missing cycles, which JACK answers by dropping their
    // MIDI; tests that time arrivals need the short default.
    explicit JackTestServer(int period = 256, int rate = 48000);
    ~JackTestServer();
    JackTestServer(const JackTestServer&) = delete;
    JackTestServer& operator=(const JackTestServer&) = delete;

    const std::string& Name() const { return name_; }
    // Ends the server now, cleanly.
    void Stop();
    // Ends the server with SIGKILL, which leaves its entry in JACK's registry.
    void KillHard();
    // Full names of the ports now on the server, as jack_get_ports gives them.
    std::vector<std::string> Ports(const char* typePattern = nullptr, unsigned long flags = 0) const;
    // Full names of the ports connected to that one.
    std::vector<std::string> Connections(const std::string& port) const;

private:
    void ReleaseName();

    std::string name_;
    pid_t pid_ = -1;
    int lock_ = -1;  // the lock on the name, shared with the server
};

// The name of the fixed set's server number `slot`.
std::string JackTestServerName(int slot);

// A unique name for a test's JACK client.
std::string UniqueJackName(const std::string& prefix);

// Points this process's JACK clients at a server of that name, and forbids
// them to start one of their own.
void UseJackServer(const std::string& name);

// Runs a program with its arguments as a child process; returns its pid.
pid_t Spawn(const std::vector<std::string>& argv);
// The same, and the child keeps the descriptor `inherited` across exec.
pid_t SpawnKeeping(const std::vector<std::string>& argv, int inherited);
// Sends the signal and reaps the child; SIGKILL after 10 s.
void KillAndWait(pid_t pid, int signal);

}  // namespace brimolet::test
