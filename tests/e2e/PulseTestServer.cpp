#include "e2e/PulseTestServer.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "playback/support/JackTestServer.h"

namespace brimolet::test {

namespace {
bool Succeeds(const std::vector<std::string>& argv) {
    const pid_t pid = Spawn(argv);
    int status = 0;
    return ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
}  // namespace

PulseTestServer::PulseTestServer() {
    char folder[] = "/tmp/brimolet-pulse-XXXXXX";
    if (!::mkdtemp(folder)) throw std::runtime_error("no runtime folder for PulseAudio");
    folder_ = folder;
    address_ = "unix:" + folder_ + "/native";
    sink_ = "brimolet_test_" + std::to_string(::getpid());
    // Its own runtime and home folders: nothing of a desktop's server, cookie
    // or configuration is used or touched. No client may start another one.
    pid_ = Spawn({"env", "XDG_RUNTIME_DIR=" + folder_, "HOME=" + folder_, "PULSE_RUNTIME_PATH=" + folder_,
                  // Real-time, as a desktop's server runs through rtkit: a busy
                  // machine would otherwise starve its sink of time.
                  "pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no", "--realtime=yes",
                  "--high-priority=yes", "--disable-shm=yes", "--log-target=stderr", "-L",
                  "module-null-sink sink_name=" + sink_ + " rate=44100 channels=2", "-L",
                  "module-native-protocol-unix auth-anonymous=1 socket=" + folder_ + "/native"});
    for (int i = 0; i < 100; ++i) {
        if (std::filesystem::exists(folder_ + "/native") && Succeeds({"pactl", "-s", address_, "info"})) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    KillAndWait(pid_, SIGTERM);
    std::filesystem::remove_all(folder_);
    throw std::runtime_error("PulseAudio did not start");
}

PulseTestServer::~PulseTestServer() {
    KillAndWait(pid_, SIGTERM);
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

MonitorRecording::MonitorRecording(const PulseTestServer& server, const std::string& rawPath, int channels)
    : path_(rawPath) {
    // A long buffer: on a busy machine a short one overruns, and the samples
    // it drops raise the pitch of what is recorded.
    pid_ = Spawn({"parec", "-s", server.Address(), "-d", server.Sink() + ".monitor", "--format=s16le",
                  "--rate=" + std::to_string(SampleRate), "--channels=" + std::to_string(channels), "--raw",
                  "--latency-msec=250", path_});
    // The monitor's stream takes about a second to start flowing: wait until
    // parec has written its first samples.
    std::error_code missing;
    for (int i = 0; i < 250 && !(std::filesystem::file_size(path_, missing) > 0 && !missing); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

MonitorRecording::~MonitorRecording() {
    if (pid_ > 0) KillAndWait(pid_, SIGINT);
}

std::vector<float> MonitorRecording::Stop() {
    KillAndWait(pid_, SIGINT);
    pid_ = -1;
    std::ifstream in(path_, std::ios::binary);
    std::vector<float> samples;
    char bytes[2];
    while (in.read(bytes, 2)) {
        const auto value =
            static_cast<std::int16_t>(static_cast<std::uint8_t>(bytes[0]) | (static_cast<std::uint8_t>(bytes[1]) << 8));
        samples.push_back(static_cast<float>(value) / 32768.0f);
    }
    return samples;
}

}  // namespace brimolet::test
