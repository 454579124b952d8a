// Load for the timing benchmarks: one spinning process per core, each in a
// session of its own like a program started elsewhere. They end with this
// object by their pids, and with the benchmark if it dies first.
#pragma once

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

namespace brimolet::bench {

class BusyProcesses {
public:
    explicit BusyProcesses(unsigned count) {
        for (unsigned i = 0; i < count; ++i) {
            if (const pid_t pid = fork(); pid == 0) {
                setsid();
                prctl(PR_SET_PDEATHSIG, SIGKILL);
                volatile std::uint64_t x = 0;
                for (;;) x = x + 1;
            } else if (pid > 0) {
                pids_.push_back(pid);
            }
        }
    }
    ~BusyProcesses() {
        for (const pid_t pid : pids_) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    BusyProcesses(const BusyProcesses&) = delete;
    BusyProcesses& operator=(const BusyProcesses&) = delete;

private:
    std::vector<pid_t> pids_;
};

}  // namespace brimolet::bench
