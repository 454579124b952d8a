// How loud the converter's WAV export plays (EBU R128 through libebur128),
// and the MIDI file that the same volume leaves as it was.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <iostream>
#include <string>
#include <vector>

#include "support/Loudness.h"

namespace brimolet {
namespace {

namespace fs = std::filesystem;

const std::string Converter = std::string(BRIMOLET_BINARY_DIR) + "/bin/brimolet-convert";
const std::string Examples = std::string(BRIMOLET_SOURCE_DIR) + "/examples/";

class ExportLevel : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::path(::testing::TempDir()) / ("level-" + std::to_string(getpid()) + "-" +
                                                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    // Converts the song to out with these options; the exit status.
    int Convert(const std::string& song, const std::string& out, const std::string& options) const {
        const std::string command = Converter + " '" + song + "' -o '" + out + "' " + options + " 2>/dev/null";
        const int status = std::system(command.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // The WAV export of the song at each volume, measured; several at a time.
    std::vector<test::Loudness> AtVolumes(const std::string& song, const std::vector<int>& volumes) const {
        std::vector<std::future<test::Loudness>> runs;
        for (int volume : volumes)
            runs.push_back(std::async(std::launch::async, [this, song, volume] {
                const std::string out =
                    (dir / (fs::path(song).stem().string() + "-" + std::to_string(volume) + ".wav")).string();
                if (Convert(song, out, "--volume " + std::to_string(volume)) != 0) return test::Loudness{};
                return test::MeasureLoudness(out);
            }));
        std::vector<test::Loudness> measured;
        for (auto& run : runs) measured.push_back(run.get());
        return measured;
    }

    fs::path dir;
};

// The control's marked steps, each heard as louder than the one before.
const std::vector<int> MarkedVolumes = {25, 50, 100, 127, 160, 200};

TEST_F(ExportLevel, EveryExampleIsNearMinus16LufsAtTheDefaultAndEachMarkedStepIsHeardWithoutPassingMinus1Dbtp) {
    for (const char* name : {"frere-jacques-canon", "ode-to-joy", "twinkle-twinkle", "when-the-saints"}) {
        SCOPED_TRACE(name);
        const std::vector<test::Loudness> level = AtVolumes(Examples + name + ".sng", MarkedVolumes);
        std::cout << name << ":";
        for (std::size_t i = 0; i < level.size(); ++i)
            std::cout << "  " << MarkedVolumes[i] << ": " << level[i].Lufs << " LUFS " << level[i].TruePeakDb << " dBTP";
        std::cout << "\n";
        for (std::size_t i = 0; i < level.size(); ++i) {
            const std::string volume = std::to_string(MarkedVolumes[i]);
            RecordProperty(std::string(name) + "_LUFS_at_" + volume, std::to_string(level[i].Lufs));
            RecordProperty(std::string(name) + "_dBTP_at_" + volume, std::to_string(level[i].TruePeakDb));
            EXPECT_LE(level[i].TruePeakDb, -1.0) << "at volume " << volume;
            // A step a listener hears.
            if (i > 0) {
                EXPECT_GE(level[i].Lufs, level[i - 1].Lufs + 0.5) << "at volume " << volume;
            }
        }
        const test::Loudness& quietest = level.front();
        const test::Loudness& atDefault = level[1];
        const test::Loudness& loudest = level.back();
        EXPECT_NEAR(atDefault.Lufs, -16.0, 2.0);
        // The ends of the range: well quieter below, clearly louder above.
        EXPECT_LT(quietest.Lufs, atDefault.Lufs - 6.0);
        EXPECT_GE(loudest.Lufs, atDefault.Lufs + 4.0);
    }
}

TEST_F(ExportLevel, EveryVolumeStepIsLouderThanTheOneBelow) {
    // A track whose velocity stops growing at volume 97 (V:30), one that
    // stays well below (V:-20), and where both stop, from 147 on.
    const std::string song = (dir / "steps.sng").string();
    std::ofstream(song, std::ios::binary) << "{\nName: Steps\nRhythm: 4/4\nSpeed: 5\n}\n"
                                             "@1 V:30\n  C  4    E  4  \n@2 V:-20\n< C  2  \n";
    std::vector<int> volumes;
    for (int v = 25; v <= 200; ++v) volumes.push_back(v);
    const std::vector<test::Loudness> level = AtVolumes(song, volumes);
    ASSERT_GT(level.front().Lufs, -60.0) << "the quietest export is silent";
    for (std::size_t i = 1; i < level.size(); ++i)
        EXPECT_GT(level[i].Lufs, level[i - 1].Lufs) << "volume " << volumes[i] << " against " << volumes[i - 1];
}

// Files written before the synthesizer took over the volume's loudness:
// the velocities are the same.
TEST_F(ExportLevel, TheMidiFileIsTheSameAsBefore) {
    struct Case {
        const char* song;
        const char* options;
        const char* expected;
    };
    const Case cases[] = {
        {"ode-to-joy", "", "ode-to-joy.mid"},
        {"when-the-saints", "--volume 200", "when-the-saints-volume-200.mid"},
    };
    const auto bytes = [](const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.song);
        const fs::path out = dir / (std::string(c.song) + ".mid");
        ASSERT_EQ(Convert(Examples + c.song + ".sng", out.string(), c.options), 0);
        const std::string expected = bytes(fs::path(BRIMOLET_SOURCE_DIR) / "tests/convert/expected" / c.expected);
        ASSERT_GT(expected.size(), 100u);
        EXPECT_TRUE(bytes(out) == expected);
    }
}

}  // namespace
}  // namespace brimolet
