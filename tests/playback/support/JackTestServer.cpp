#include "JackTestServer.h"

#include <fcntl.h>
#include <jack/jack.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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

pid_t Spawn(const std::vector<std::string>& argv) { return SpawnKeeping(argv, -1); }

pid_t SpawnKeeping(const std::vector<std::string>& argv, int inherited) {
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
        if (inherited >= 0) ::fcntl(inherited, F_SETFD, 0);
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

namespace {

// JACK keeps eight server entries in its registry under /dev/shm and frees
// a dead server's entry only when a server of the same name starts again.
// The tests' servers therefore take their names from this fixed set, each
// held by an exclusive lock on a file of its own while the server lives:
// test processes of any checkout on this machine share the set, and a server
// that was killed hard leaves an entry that the next start of its name frees.
constexpr int JackNameCount = 8;

std::string JackNameLockFolder() {
    const std::string folder = "/tmp/brimolet-jack-names-" + std::to_string(::getuid());
    ::mkdir(folder.c_str(), 0700);
    struct stat info{};
    if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid())
        throw std::runtime_error(folder + " is not a folder of this user's own");
    return folder;
}

// Takes a free name of the set (skipping those in `avoid`), or returns -1
// with no lock taken; `lock` receives the descriptor that holds it.
int TakeFreeJackName(const std::vector<bool>& avoid, int& lock) {
    const std::string folder = JackNameLockFolder();
    for (int slot = 0; slot < JackNameCount; ++slot) {
        if (avoid[static_cast<std::size_t>(slot)]) continue;
        const std::string path = folder + "/" + std::to_string(slot) + ".lock";
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0) continue;
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            lock = fd;
            return slot;
        }
        ::close(fd);
    }
    return -1;
}

}  // namespace

std::string JackTestServerName(int slot) { return "brimolet-test-" + std::to_string(slot); }

JackTestServer::JackTestServer(int period, int rate) {
    // A jackd that fails to start removes the socket of a live server of its
    // name, so a name is used only under its lock; jackd inherits the lock
    // and keeps it until it has ended, even when this process dies first.
    // A name whose start fails (its old entry's pid now belongs to another
    // process, or the registry is full of other servers) is passed over for
    // a while; when every name is busy, the test waits for one.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(300);
    std::vector<bool> failed(JackNameCount, false);
    int refused = 0;
    while (std::chrono::steady_clock::now() < giveUp) {
        const int slot = TakeFreeJackName(failed, lock_);
        if (slot < 0) {
            if (std::count(failed.begin(), failed.end(), true) > 0) failed.assign(JackNameCount, false);
            std::this_thread::sleep_for(std::chrono::milliseconds(50 + (::getpid() * 37 + refused * 91) % 200));
            continue;
        }
        name_ = JackTestServerName(slot);
        pid_ = SpawnKeeping({"jackd", "-n", name_, "-d", "dummy", "-r", std::to_string(rate), "-p", std::to_string(period)},
                            lock_);
        UseJackServer(name_);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        bool exited = false;
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                exited = true;
                break;
            }
            if (JackQuery(name_).client) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (!exited) {
            KillAndWait(pid_, SIGTERM);
            pid_ = -1;
            ReleaseName();
            throw std::runtime_error("jackd did not come up within 15 s (server " + name_ + ")");
        }
        pid_ = -1;
        ReleaseName();
        failed[static_cast<std::size_t>(slot)] = true;
        ++refused;
    }
    throw std::runtime_error("jackd exited at start " + std::to_string(refused) +
                             " times in 300 s: JACK's registry is full (8 servers running, or left by killed ones "
                             "under names of other programs)");
}

void JackTestServer::ReleaseName() {
    if (lock_ >= 0) ::close(lock_);
    lock_ = -1;
}

JackTestServer::~JackTestServer() { Stop(); }

void JackTestServer::Stop() {
    KillAndWait(pid_, SIGTERM);
    pid_ = -1;
    ReleaseName();
}

void JackTestServer::KillHard() {
    KillAndWait(pid_, SIGKILL);
    pid_ = -1;
    ReleaseName();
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
