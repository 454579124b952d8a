// The tests' private JACK servers: JACK keeps eight server entries in its
// registry and frees a dead server's entry only when a server of that name
// starts again, so a server killed hard must not keep the next one out.
#include <gtest/gtest.h>

#include <jack/jack.h>

#include "support/JackMidiRecorder.h"
#include "support/JackTestServer.h"

using namespace brimolet::test;

TEST(JackTestServer, ServersKilledHardDoNotFillJacksRegistry) {
    // More hard kills than the registry has entries.
    for (int i = 0; i < 10; ++i) {
        JackTestServer server{1024};
        ASSERT_FALSE(server.Ports(JACK_DEFAULT_AUDIO_TYPE).empty()) << "server " << server.Name() << " answers";
        server.KillHard();
    }

    JackTestServer next{1024};
    JackMidiRecorder recorder(UniqueJackName("after-kills"));
    EXPECT_FALSE(next.Ports(JACK_DEFAULT_MIDI_TYPE, JackPortIsInput).empty());
}

TEST(JackTestServer, ServersAliveAtOnceHaveNamesOfTheirOwn) {
    JackTestServer first{1024}, second{1024};
    EXPECT_NE(first.Name(), second.Name());
    EXPECT_FALSE(first.Ports(JACK_DEFAULT_AUDIO_TYPE).empty());
    EXPECT_FALSE(second.Ports(JACK_DEFAULT_AUDIO_TYPE).empty());
}
