/*
 * Runs a private jackd with the dummy driver for a test and answers questions about its ports. The
 * constructor spawns the process under a fresh name, points this process's JACK environment at it
 * and polls with short-lived clients until one connects. Ports and Connections open such a client
 * for each call. The object owns the child process, and pid_ is -1 once there is none left to
 * stop.
 */
#include "JackTestServer.h"

#include <fcntl.h>
#include <jack/jack.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <thread>

namespace brimolet::test {

namespace {

void Quiet(const char*) {}

// A short-lived client for asking the server things.
struct JackQuery {
    jack_client_t* client = nullptr;
    explicit JackQuery(const std::string& server) {
        // Failed connections are expected while a server is starting, so libjack's messages are
        // silenced. The handlers hold for the whole process and stay in place afterwards.
        jack_set_error_function(Quiet);
        jack_set_info_function(Quiet);
        jack_status_t status{};
        client =
            jack_client_open(UniqueJackName("query").c_str(),
                             static_cast<jack_options_t>(JackNoStartServer | JackServerName), &status, server.c_str());
    }
    ~JackQuery() {
        if (client) jack_client_close(client);
    }
};

// Copies the null-terminated list and frees the array with jack_free, as libjack allocated it.
// JACK returns null for no matches, which becomes an empty vector.
std::vector<std::string> TakeNames(const char** names) {
    std::vector<std::string> result;
    if (!names) return result;
    for (const char** name = names; *name; ++name) result.emplace_back(*name);
    jack_free(names);
    return result;
}

}  // namespace

// The process id separates test programs running at once, the counter separates calls within one:
// "query-4711-0", then perhaps "brimolet-test-4711-1", since all prefixes share it.
std::string UniqueJackName(const std::string& prefix) {
    static std::atomic<int> counter{0};
    return prefix + "-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
}

// Changes the environment of the whole process, so clients opened later without a server name go
// to the server named last.
void UseJackServer(const std::string& name) {
    ::setenv("JACK_DEFAULT_SERVER", name.c_str(), 1);
    ::setenv("JACK_NO_START_SERVER", "1", 1);
}

pid_t Spawn(const std::vector<std::string>& argv) {
    // The pointers borrow from argv, which outlives their use; execvp needs the closing null. The
    // list is built before the fork, so the child need not allocate for it.
    std::vector<char*> args;
    for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        // The peer ends with the test, even when the test crashes.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        // Keep the test's output readable: the peers talk a lot.
        if (!std::getenv("BRIMOLET_TEST_PEER_OUTPUT")) {
            const int null = ::open("/dev/null", O_WRONLY);
            if (null >= 0) {
                ::dup2(null, 1);
                ::dup2(null, 2);
            }
        }
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    return pid;
}

void KillAndWait(pid_t pid, int signal) {
    // Given 0 or -1, kill would signal a whole process group or every process it may reach. This
    // also makes -1 usable as "no process".
    if (pid <= 0) return;
    ::kill(pid, signal);
    for (int i = 0; i < 1000; ++i) {
        int status = 0;
        // A match also reaps the child, so no zombie remains. The polls allow about 10 s, 1000
        // times 10 ms.
        if (::waitpid(pid, &status, WNOHANG) == pid) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

JackTestServer::JackTestServer(int period, int rate) {
    // JACK keeps at most 8 servers in its registry: a test that finds them
    // all taken waits for one to end. Names are never shared: a jackd that
    // fails to start removes the socket of a live server of its name. And a
    // server is never SIGKILLed: it would keep its registry entry for good.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    int refused = 0;
    while (std::chrono::steady_clock::now() < giveUp) {
        name_ = UniqueJackName("brimolet-test");
        pid_ = Spawn({"jackd", "-n", name_, "-d", "dummy", "-r", std::to_string(rate), "-p", std::to_string(period)});
        UseJackServer(name_);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        bool exited = false;
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            // Look for an early exit before trying to connect: a jackd that has ended is a refusal
            // to retry, not a reason to wait out the 15 s.
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                exited = true;
                break;
            }
            if (JackQuery(name_).client) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (!exited) {
            // The destructor will not run after this throw, so the child is ended here.
            KillAndWait(pid_, SIGTERM);
            pid_ = -1;
            throw std::runtime_error("jackd did not come up within 15 s (server " + name_ + ")");
        }
        // The child has been reaped and its id may be reused, so it must not be signalled later.
        pid_ = -1;
        ++refused;
        // Waits 100 to 499 ms, varied by process and attempt so that waiting tests do not retry in
        // step: pid 1000 at its first refusal waits 391 ms.
        std::this_thread::sleep_for(std::chrono::milliseconds(100 + (::getpid() * 37 + refused * 91) % 400));
    }
    throw std::runtime_error("jackd exited at start " + std::to_string(refused) +
                             " times in 90 s: JACK's registry is full (8 servers running, or left by killed ones)");
}

JackTestServer::~JackTestServer() { KillAndWait(pid_, SIGTERM); }

// May be followed by the destructor, which then finds -1 and does nothing.
void JackTestServer::Stop() {
    KillAndWait(pid_, SIGTERM);
    pid_ = -1;
}

// Empty both when nothing matches and when the server cannot be reached, for instance after Stop.
std::vector<std::string> JackTestServer::Ports(const char* typePattern, unsigned long flags) const {
    JackQuery query(name_);
    if (!query.client) return {};
    return TakeNames(jack_get_ports(query.client, nullptr, typePattern, flags));
}

std::vector<std::string> JackTestServer::Connections(const std::string& port) const {
    JackQuery query(name_);
    if (!query.client) return {};
    jack_port_t* handle = jack_port_by_name(query.client, port.c_str());
    if (!handle) return {};
    // The "all" variant is needed because the port belongs to another client;
    // jack_port_get_connections serves only the caller's own ports.
    return TakeNames(jack_port_get_all_connections(query.client, handle));
}

}  // namespace brimolet::test
