// A child process a test ends by its pid however the test returns: after a
// failed ASSERT no program is left running into the next test.
#pragma once

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <string>
#include <vector>

#include "e2e/XDisplay.h"
#include "playback/support/JackTestServer.h"

namespace brimolet::test {

class Child {
public:
    explicit Child(const std::vector<std::string>& argv) : pid_(Spawn(argv)) {}
    ~Child() { Kill(SIGKILL); }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // Waits for it to end by itself; on timeout ends it and returns false.
    bool WaitForExit(int& status, std::chrono::milliseconds timeout) {
        const bool ended = test::WaitForExit(pid_, status, timeout);
        if (ended) pid_ = -1;
        else Kill(SIGKILL);
        return ended;
    }
    // True when it ended by itself with status 0 in time.
    bool EndsCleanly(std::chrono::milliseconds timeout) {
        int status = 0;
        return WaitForExit(status, timeout) && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    pid_t Pid() const { return pid_; }
    void Kill(int signal) {
        if (pid_ > 0) KillAndWait(pid_, signal);
        pid_ = -1;
    }

private:
    pid_t pid_;
};

}  // namespace brimolet::test
