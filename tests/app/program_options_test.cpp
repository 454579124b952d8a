// The programs as a user runs them at a shell without a display: --help and
// --version answer at once, without Qt looking for a window system.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "app/ProgramOptions.h"

namespace brimolet {
namespace {

struct Answer {
    int status = -1;
    std::string out;
};

// Runs `command` (with any redirection of its standard output) with no
// display and no Qt platform named; standard error is read with the output,
// so a complaint about a missing display shows in it.
Answer RunWithoutDisplay(const std::string& command) {
    const std::string full = "exec 2>&1; env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM " + command;
    Answer answer;
    FILE* pipe = ::popen(full.c_str(), "r");
    if (!pipe) return answer;
    char buffer[4096];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) answer.out.append(buffer, got);
    const int raw = ::pclose(pipe);
    answer.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return answer;
}

const std::string Bin = BRIMOLET_BINARY_DIR "/bin/";

TEST(ProgramOptions, HelpAndVersionAnswerWithoutADisplay) {
    struct Case {
        std::string arguments;
        std::string expectedStart;
    };
    const Case cases[] = {
        {"brimolet --help", "Usage: brimolet [--new-instance] [SONG]\n"},
        {"brimolet -h", "Usage: brimolet [--new-instance] [SONG]\n"},
        {"brimolet --version", "brimolet " BRIMOLET_VERSION "\n"},
        {"brimolet-convert --version", "brimolet-convert " BRIMOLET_VERSION "\n"},
        // Only the first argument asks; later ones are ignored as for a song.
        {"brimolet --version --help", "brimolet " BRIMOLET_VERSION "\n"},
    };
    for (const Case& c : cases) {
        const Answer answer = RunWithoutDisplay(Bin + c.arguments);
        EXPECT_EQ(answer.status, 0) << c.arguments << ": " << answer.out;
        EXPECT_TRUE(answer.out.starts_with(c.expectedStart)) << c.arguments << ": " << answer.out;
    }
    const Answer help = RunWithoutDisplay(Bin + "brimolet --help");
    EXPECT_NE(help.out.find("--version"), std::string::npos) << help.out;
    EXPECT_EQ(help.out.find("display"), std::string::npos) << help.out;
}

TEST(ProgramOptions, AFailedWriteOfTheHelpFailsTheRun) {
    const Answer answer = RunWithoutDisplay(Bin + "brimolet --help >/dev/full");
    EXPECT_EQ(answer.status, 1);
    EXPECT_NE(answer.out.find("unable to write to standard output"), std::string::npos) << answer.out;
}

// The song is the first argument other than --new-instance, wherever that
// stands; a second song is ignored.
TEST(ProgramOptions, LaunchTakesTheFirstSongAndNewInstance) {
    struct Case {
        std::vector<const char*> argv;
        std::optional<std::string> song;
        bool newInstance;
    };
    const Case cases[] = {
        {{"brimolet"}, std::nullopt, false},
        {{"brimolet", "a.sng", "b.sng"}, "a.sng", false},
        {{"brimolet", "--new-instance", "a.sng"}, "a.sng", true},
        {{"brimolet", "a.sng", "--new-instance"}, "a.sng", true},
        {{"brimolet", "--new-instance"}, std::nullopt, true},
        {{"brimolet", "./--new-instance"}, "./--new-instance", false},
    };
    for (const Case& c : cases) {
        const LaunchRequest launch = LaunchOf(static_cast<int>(c.argv.size()), c.argv.data());
        EXPECT_EQ(launch.Song, c.song) << c.argv.size();
        EXPECT_EQ(launch.NewInstance, c.newInstance) << c.argv.size();
    }
}

}  // namespace
}  // namespace brimolet
