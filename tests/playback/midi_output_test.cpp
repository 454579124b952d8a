// The device list, an opened output's messages and reset, our result
// codes and texts, and the SoundFont search.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "playback/devices/MidiDevices.h"
#include "playback/timeline/MidiOutput.h"
#include "support/NullOutput.h"
#include "support/RecordingOutput.h"
#include "playback/timeline/MidiOutput.h"
#include "playback/synth/SoundFont.h"

using namespace brimolet;

namespace {

// Goes through MidiDevices as a caller would, so a message passes through the MidiOutput base
// before the backend records it. The caller keeps its own pointer to the backend and reads the
// recording there. The device list is local and gone on return, so the tests also rely on an
// output outliving the list that opened it.
std::unique_ptr<MidiOutput> OpenRecording(const std::shared_ptr<RecordingBackend>& backend) {
    MidiDevices devices({backend});
    auto result = devices.Open(0);
    EXPECT_EQ(result.Code, MidiResult::Ok);
    // Output is a member and not a local variable, so the return would try to copy it, and a
    // unique_ptr cannot be copied.
    return std::move(result.Output);
}

// The tail that every reset ends with: 32 messages, both controllers of one channel before the
// next channel. The status is in the low byte, the controller number above it and the value 0
// above that, so channel 2 gives 0x78B2 and then 0x7BB2.
std::vector<std::uint32_t> ControllerResets() {
    std::vector<std::uint32_t> messages;
    for (std::uint32_t channel = 0; channel < 16; ++channel) {
        messages.push_back(0x78B0u + channel);  // All Sound Off
        messages.push_back(0x7BB0u + channel);  // All Notes Off
    }
    return messages;
}

}  // namespace

TEST(MidiOutputTest, SendsMessagesExactlyAsStored) {
    auto backend = std::make_shared<RecordingBackend>();
    auto output = OpenRecording(backend);
    // Bits beyond the message, a data byte above 127 and a running-status
    // byte all pass through untouched.
    const std::vector<std::uint32_t> messages = {0x00403C90, 0xFF7F4591, 0x0000C082, 0x12345678, 0};
    // The last entry is 0, which must arrive like the others: a zero message does not mean
    // "nothing to send".
    for (auto message : messages) output->Send(message);
    EXPECT_EQ(backend->Recording()->Messages, messages);
}

// The status byte 0xC0 + channel is the low byte and the program sits in the next one: channel 8
// with program 127 is 0xC8 | 0x7F << 8 = 0x7FC8. A program of -1 is sent as 0 and must not spill
// its sign bits into the upper bytes.
TEST(MidiOutputTest, ProgramChangePacksProgramAboveStatus) {
    struct Case {
        int channel, program;
        std::uint32_t message;
    };
    const Case cases[] = {
        {0, 0, 0x00C0}, {8, 127, 0x7FC8}, {3, 40, 0x28C3}, {5, -1, 0x00C5},  // no instrument selected: program 0
    };
    for (const auto& c : cases) {
        auto backend = std::make_shared<RecordingBackend>();
        auto output = OpenRecording(backend);
        output->ProgramChange(c.channel, c.program);
        // Comparing the whole list, on a backend made for this case, also shows that the change is
        // a single message.
        EXPECT_EQ(backend->Recording()->Messages, std::vector<std::uint32_t>{c.message})
            << "channel " << c.channel << " program " << c.program;
    }
}

// Each case expects three runs in a fixed order: what was sent, a note-off for each key still on,
// then the controller resets of all channels. The lists are compared whole, so a missing, extra or
// misplaced message fails.
TEST(MidiOutputTest, ResetTurnsOffEveryNoteStillOnThenSilencesAllChannels) {
    struct Case {
        const char* what;
        std::vector<std::uint32_t> sent;
        std::vector<std::uint32_t> noteOffs;  // expected before the controller resets
    };
    // 0x00503C90 is velocity 0x50, key 0x3C, note-on for channel 0, and its note-off is 0x3C80. A
    // key is held as on or off and not counted, so two strikes and one note-off leave nothing to
    // end. The note-offs follow channel and key, not the order of striking: channel 15 was struck
    // first but is ended last.
    const Case cases[] = {
        {"nothing sent", {}, {}},
        {"one note on", {0x00503C90}, {0x3C80}},
        {"note ended by note-off", {0x00503C90, 0x00003C80}, {}},
        {"note ended by velocity 0", {0x00503C90, 0x00003C90}, {}},
        {"same key on two channels, one ended", {0x00503C90, 0x00503C98, 0x00003C80}, {0x3C88}},
        {"struck twice, ended once", {0x00504590, 0x00504590, 0x00004580}, {}},
        {"in channel then key order", {0x00504A9F, 0x00503C92, 0x00504592}, {0x3C82, 0x4582, 0x4A8F}},
        {"key above 127 is sent but not tracked", {0x0050C890}, {}},
        {"other kinds are not notes", {0x00503CB0, 0x00003CC0, 0x00503CA0}, {}},
    };
    for (const auto& c : cases) {
        auto backend = std::make_shared<RecordingBackend>();
        auto output = OpenRecording(backend);
        for (auto message : c.sent) output->Send(message);
        output->ResetAndClose();
        auto expected = c.sent;
        expected.insert(expected.end(), c.noteOffs.begin(), c.noteOffs.end());
        const auto resets = ControllerResets();
        expected.insert(expected.end(), resets.begin(), resets.end());
        EXPECT_EQ(backend->Recording()->Messages, expected) << c.what;
        EXPECT_EQ(backend->Recording()->Closes, 1) << c.what;
    }
}

TEST(MidiOutputTest, ClosedOutputSendsNothingMoreAndClosesOnce) {
    auto backend = std::make_shared<RecordingBackend>();
    auto output = OpenRecording(backend);
    output->Send(0x00403C90);
    output->ResetAndClose();
    // This is a copy. A reference would grow along with the recording, and the comparison below
    // could not fail.
    const auto afterReset = backend->Recording()->Messages;
    output->Send(0x00404090);
    output->ProgramChange(0, 5);
    // The second reset finds the output closed, so it repeats neither the controller resets nor
    // the close.
    output->ResetAndClose();
    EXPECT_FALSE(output->IsOpen());
    EXPECT_EQ(backend->Recording()->Messages, afterReset);
    EXPECT_EQ(backend->Recording()->Closes, 1);
}

TEST(MidiOutputTest, NullOutputTakesEveryKindOfMessageAndReachesNoOtherDevice) {
    auto recording = std::make_shared<RecordingBackend>();
    // The null device comes first and so has number 0. The recording device behind it would show a
    // message or an open that went to the wrong backend.
    MidiDevices devices({std::make_shared<NullBackend>(), recording});
    ASSERT_EQ(devices.Names(), (std::vector<std::string>{"No output", "Recording device"}));
    auto result = devices.Open(0);
    ASSERT_EQ(result.Code, MidiResult::Ok);
    // Note on and off, key pressure, controller, program, channel pressure,
    // pitch bend, a system byte and a running-status data byte.
    const std::uint32_t messages[] = {0x00403C90, 0x00003C80, 0x00203CA0, 0x000A07B0, 0x0013C0,
                                      0x0040D0,   0x004000E0, 0xF8,       0x3C};
    for (std::uint32_t message : messages) EXPECT_NO_THROW(result.Output->Send(message)) << std::hex << message;
    EXPECT_NO_THROW(result.Output->ProgramChange(8, 127));
    EXPECT_NO_THROW(result.Output->ResetAndClose());
    EXPECT_FALSE(result.Output->IsOpen());
    EXPECT_TRUE(recording->Opened().empty());
    EXPECT_TRUE(recording->Recording()->Messages.empty());
}

// Numbers run on from one backend to the next: the first has 0, the second 1 and 2, the third has
// no ports and takes no number, the fourth has 3. Device 2 is therefore the second backend's own
// port 1, "A:2".
TEST(MidiDevicesTest, ListsBackendsInOrderAndOpensTheMatchingPort) {
    auto first = std::make_shared<RecordingBackend>(std::vector<std::optional<std::string>>{"Synth"});
    auto second = std::make_shared<RecordingBackend>(std::vector<std::optional<std::string>>{"A:1", "A:2"});
    auto third = std::make_shared<RecordingBackend>(std::vector<std::optional<std::string>>{});
    auto fourth = std::make_shared<RecordingBackend>(std::vector<std::optional<std::string>>{"B:1"});
    MidiDevices devices({first, second, third, fourth});
    EXPECT_EQ(devices.Names(), (std::vector<std::string>{"Synth", "A:1", "A:2", "B:1"}));

    struct Case {
        int device;
        RecordingBackend* backend;
        const char* port;
    };
    // Device -1 opens what device 0 opens. The second backend is asked for A:2 before A:1, so the
    // port checked has to come from the latest open and not from the list's order.
    const Case cases[] = {{0, first.get(), "Synth"},
                          {-1, first.get(), "Synth"},
                          {2, second.get(), "A:2"},
                          {3, fourth.get(), "B:1"},
                          {1, second.get(), "A:1"}};
    for (const auto& c : cases) {
        auto result = devices.Open(c.device);
        ASSERT_EQ(result.Code, MidiResult::Ok) << c.device;
        // back() on an empty vector is undefined, so the test must stop here if this backend was
        // never asked.
        ASSERT_FALSE(c.backend->Opened().empty()) << c.device;
        EXPECT_EQ(c.backend->Opened().back(), c.port) << c.device;
        result.Output->ResetAndClose();
    }
}

// A device number readies the port it would open; a number not in the list
// readies nothing; Unprepare reaches every backend.
TEST(MidiDevicesTest, PrepareReadiesThePortOfThatNumber) {
    auto first = std::make_shared<RecordingBackend>(std::vector<std::optional<std::string>>{"Synth"});
    auto second =
        std::make_shared<RecordingBackend>(std::vector<std::optional<std::string>>{"A:1", std::nullopt, "A:2"});
    MidiDevices devices({first, second});
    // The nameless port is left out, so the list is Synth, A:1, A:2. Then 2 readies A:2, -1
    // readies Synth as number 0 would, 3 and -2 are not in the list and ready nothing, and 1
    // readies A:1. The "-" that ends both records is the Unprepare.
    for (int device : {2, -1, 3, -2, 1}) devices.Prepare(device);
    devices.Unprepare();
    EXPECT_EQ(first->Prepared(), (std::vector<std::string>{"Synth", "-"}));
    EXPECT_EQ(second->Prepared(), (std::vector<std::string>{"A:2", "A:1", "-"}));
}

// The list number and the backend's port index part ways after the first gap: P:2 is device 1 but
// port 2, and P:4 is device 2 but port 4. Opening by list number without that mapping would ask
// for a port with no name.
TEST(MidiDevicesTest, PortWhoseNameCannotBeReadIsLeftOutAndLaterNumbersStayMatched) {
    auto backend = std::make_shared<RecordingBackend>(
        std::vector<std::optional<std::string>>{"P:0", std::nullopt, "P:2", std::nullopt, "P:4"});
    MidiDevices devices({backend});
    ASSERT_EQ(devices.Names(), (std::vector<std::string>{"P:0", "P:2", "P:4"}));
    for (int device = 0; device < devices.Count(); ++device) {
        auto result = devices.Open(device);
        ASSERT_EQ(result.Code, MidiResult::Ok);
        EXPECT_EQ(backend->Opened().back(), devices.Names()[static_cast<std::size_t>(device)]);
    }
}

TEST(MidiDevicesTest, DeviceNumberNotInTheListIsRefusedWithItsCode) {
    struct Case {
        std::vector<std::optional<std::string>> ports;
        int device;
    };
    // With one port the valid numbers are 0 and -1. With none, even -1 is refused, because there
    // is no first device for it to mean.
    const Case cases[] = {{{"X"}, 1}, {{"X"}, 7}, {{"X"}, -2}, {{}, 0}, {{}, -1}};
    for (const auto& c : cases) {
        auto backend = std::make_shared<RecordingBackend>(c.ports);
        MidiDevices devices({backend});
        auto result = devices.Open(c.device);
        EXPECT_EQ(result.Code, MidiResult::BadDeviceNumber) << c.device;
        EXPECT_EQ(result.Output, nullptr);
        EXPECT_NE(result.Description.find("not in the device list"), std::string::npos) << result.Description;
        // The list remembers the text it gave with the result, so a caller that kept just the code
        // can still ask for it.
        EXPECT_EQ(devices.Description(MidiResult::BadDeviceNumber), result.Description);
        EXPECT_TRUE(backend->Opened().empty());
    }
}

TEST(MidiDevicesTest, DescriptionTellsTheLastFailureOfThatCodeAndTheNextOpenWorks) {
    auto backend = std::make_shared<RecordingBackend>();
    MidiDevices devices({backend});
    // Before a failure with this code has happened, the general text for the code is the answer.
    EXPECT_EQ(devices.Description(MidiResult::PortNotOpened), MidiResultDescription(MidiResult::PortNotOpened));

    backend->FailOpens(MidiResult::PortNotOpened, "The MIDI port could not be opened: first");
    EXPECT_EQ(devices.Open(0).Code, MidiResult::PortNotOpened);
    // The same code fails twice with different texts, so the later text must replace the earlier
    // one.
    backend->FailOpens(MidiResult::PortNotOpened, "The MIDI port could not be opened: second");
    auto failed = devices.Open(0);
    EXPECT_EQ(failed.Code, MidiResult::PortNotOpened);
    EXPECT_EQ(failed.Output, nullptr);
    EXPECT_EQ(devices.Description(MidiResult::PortNotOpened), "The MIDI port could not be opened: second");
    EXPECT_EQ(MidiErrorText(failed.Code, devices.Description(failed.Code)),
              "MIDI error. Code 3; Descr: The MIDI port could not be opened: second");

    // Ok makes the backend open normally again. The two failures before it must leave nothing
    // behind that blocks this open.
    backend->FailOpens(MidiResult::Ok);
    auto reopened = devices.Open(0);
    EXPECT_EQ(reopened.Code, MidiResult::Ok);
    ASSERT_NE(reopened.Output, nullptr);
    // The recording counts the open that succeeded and not the two that failed.
    EXPECT_EQ(backend->Recording()->Opens, 1);
}

TEST(MidiErrorTextTest, CodeAndDescriptionOnOneLine) {
    struct Case {
        MidiResult code;
        std::string description, text;
    };
    // The code is printed as an unsigned decimal: 4000000000 does not fit a signed 32-bit number
    // and would come out negative. It has no description either, and the line then ends right
    // after "Descr: ".
    const Case cases[] = {
        {MidiResult{2}, MidiResultDescription(MidiResult{2}),
         "MIDI error. Code 2; Descr: No audio output could be opened for the built-in synthesizer"},
        {MidiResult{4}, "x", "MIDI error. Code 4; Descr: x"},
        {MidiResult{4000000000u}, MidiResultDescription(MidiResult{4000000000u}),
         "MIDI error. Code 4000000000; Descr: "},
    };
    for (const auto& c : cases) EXPECT_EQ(MidiErrorText(c.code, c.description), c.text);
}

TEST(MidiErrorTextTest, EachCodeHasItsOwnDescription) {
    // A code outside the named ones, such as 5, gets an empty text and not another code's text.
    const std::pair<MidiResult, const char*> cases[] = {
        {MidiResult::Ok, "No error"},
        {MidiResult::NoSoundFont, "No General MIDI SoundFont found for the built-in synthesizer"},
        {MidiResult::NoAudioOutput, "No audio output could be opened for the built-in synthesizer"},
        {MidiResult::PortNotOpened, "The MIDI port could not be opened"},
        {MidiResult::BadDeviceNumber, "The device number is not in the device list"},
        {MidiResult{5}, ""},
    };
    for (const auto& [code, description] : cases) EXPECT_EQ(MidiResultDescription(code), description) << code;
}

TEST(ShortMessageLengthTest, FollowsTheStatusByte) {
    struct Case {
        std::uint32_t status;
        int length;
    };
    // The length counts the status byte: program change and channel pressure take 2 bytes, the
    // other channel messages 3, and system messages vary by status. A low byte below 0x80 is no
    // status and counts as 3. In 0x7FC8 just the low byte 0xC8 decides, so a whole packed message
    // can be passed in.
    const Case cases[] = {{0x80, 3}, {0x9F, 3}, {0xA0, 3}, {0xB5, 3}, {0xC0, 2}, {0xD8, 2},  {0xE1, 3},
                          {0xF1, 2}, {0xF2, 3}, {0xF3, 2}, {0xF8, 1}, {0x3C, 3}, {0x7FC8, 2}};
    for (const auto& c : cases) EXPECT_EQ(ShortMessageLength(c.status), c.length) << std::hex << c.status;
}

class SoundFontTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test's name keep tests that run at the same time out of each
        // other's directory, which TearDown deletes whole.
        dir_ =
            std::filesystem::temp_directory_path() / ("brimolet-sf-" + std::to_string(::getpid()) + "-" +
                                                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // This also creates dir_ itself, so it has to come before the files and links. The
        // directory carries a SoundFont's extension to show that the name alone is not enough.
        std::filesystem::create_directories(dir_ / "a-directory.sf2");
        // Four bytes are no usable SoundFont, yet the search accepts this file: it looks for a
        // readable file and leaves the contents to the loader.
        std::ofstream(dir_ / "present.sf2") << "RIFF";
        std::ofstream(dir_ / "other.sf3") << "RIFF";
        std::filesystem::create_symlink(dir_ / "present.sf2", dir_ / "link.sf2");
        // The link itself exists but its target is never created, so a check that does not follow
        // links would accept it.
        std::filesystem::create_symlink(dir_ / "missing.sf2", dir_ / "dangling.sf2");
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::string Path(const char* name) const { return (dir_ / name).string(); }
    std::filesystem::path dir_;
};

TEST_F(SoundFontTest, FirstReadableCandidateWins) {
    struct Case {
        std::vector<const char*> candidates;
        const char* found;
    };
    // Missing files, dangling links and directories are passed over, and the order of the list
    // decides among the rest. A good link is returned under its own path and not its target's.
    const Case cases[] = {
        {{"present.sf2", "other.sf3"}, "present.sf2"},
        {{"missing.sf2", "other.sf3", "present.sf2"}, "other.sf3"},
        {{"dangling.sf2", "link.sf2"}, "link.sf2"},
        {{"a-directory.sf2", "present.sf2"}, "present.sf2"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> candidates;
        for (auto name : c.candidates) candidates.push_back(Path(name));
        // The empty first argument means that no explicit path was given, so the candidates are
        // searched.
        EXPECT_EQ(FindSoundFont({}, candidates), Path(c.found));
    }
}

TEST_F(SoundFontTest, ExplicitPathOverridesTheCandidates) {
    EXPECT_EQ(FindSoundFont(Path("other.sf3"), {Path("present.sf2")}), Path("other.sf3"));
    try {
        // The candidate is present and would be found, but an explicit path that fails must not
        // fall back to it.
        FindSoundFont(Path("missing.sf2"), {Path("present.sf2")});
        FAIL() << "a missing explicit SoundFont was accepted";
    } catch (const SoundFontNotFound& error) {
        // The error names just the path that was tried. Listing the candidate would claim a search
        // that did not take place.
        EXPECT_EQ(error.Looked(), std::vector<std::string>{Path("missing.sf2")});
        EXPECT_EQ(std::string(error.what()), "No General MIDI SoundFont found; looked for " + Path("missing.sf2"));
    }
}

TEST_F(SoundFontTest, NoneFoundSaysWhereItLooked) {
    const std::vector<std::string> candidates = {Path("missing.sf2"), Path("dangling.sf2"), Path("a-directory.sf2")};
    try {
        FindSoundFont({}, candidates);
        FAIL() << "no SoundFont should have been found";
    } catch (const BrimoletError& error) {
        // The paths appear in the order searched, joined by a comma and a space.
        EXPECT_EQ(std::string(error.what()), "No General MIDI SoundFont found; looked for " + candidates[0] + ", " +
                                                 candidates[1] + ", " + candidates[2]);
    }
}
