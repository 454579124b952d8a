// The window's document without a window: opening whole or not at all, a
// new song, reading while a typo stands, saving, and where a song came from.
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <tuple>
#include <vector>

#include "TestFiles.h"
#include "app/SongDocument.h"
#include "formats/MidiBytes.h"

namespace brimolet {
namespace {

constexpr char TwoTracks[] =
    "{\n"
    "Name: Two tracks\n"
    "Rhythm: 4/4\n"
    "Speed: 5\n"
    "Shift: 0\n"
    "}\n"
    "@1 V:0\n"
    "  C  4    D  4    E  4    F  4  \n"
    "  G  4  \n"
    "@2 V:0\n"
    "  C  2    E  2    G  1  \n";

// Halves the record count, as each note comes as two records. A rest counts the same way: with r8
// in the place of G, track 1 still gives 5. The track index starts at 0, so @2 in the text is 1
// here.
int Notes(const Song& song, int track) { return song.Tracks[static_cast<std::size_t>(track)].EventCount() / 2; }

// What a track plays and shows: message and time of each record (the
// score's columns come from the times).
std::vector<std::pair<std::uint32_t, double>> Records(const Song& song, int track) {
    std::vector<std::pair<std::uint32_t, double>> records;
    for (const NoteEvent& e : song.Tracks[static_cast<std::size_t>(track)].Events)
        records.emplace_back(e.Message, e.StartTime);
    return records;
}

// gtest builds a new fixture object for each test, so no file, text or switch carries over from
// one to the next.
class Document : public testing::Test {
protected:
    QTemporaryDir dir;
    SongDocument doc;

    // Returns the full path in the form the document takes. Writing the same name again replaces
    // the bytes, which is how the Start test changes a file behind an open document.
    std::string Write(const char* name, std::string_view bytes) {
        return test::WriteFile(dir.filePath(name), bytes).toStdString();
    }
    std::string Read(const std::string& path) { return test::ReadFile(QString::fromStdString(path)).toStdString(); }
    // The text with `from` replaced by `to` (once).
    static std::string Replaced(std::string text, const std::string& from, const std::string& to) {
        const std::size_t at = text.find(from);
        // This check does not end the function, so the position is tested again before its use:
        // replace() at npos would throw std::out_of_range. A pattern that is missing fails the
        // test and gives the text back unchanged.
        EXPECT_NE(at, std::string::npos) << from;
        if (at != std::string::npos) text.replace(at, from.size(), to);
        return text;
    }
};

// Each round sets up a song with an unsaved edit and track 2 switched off, then tries to open
// something that cannot be opened. An Open that replaced the path, the text, the notes or the
// switches before it failed would be caught by the checks after the catch.
TEST_F(Document, AFileThatFailsToOpenChangesNothing) {
    const std::string good = Write("two.sng", TwoTracks);
    const std::string fifo = dir.filePath("fifo.sng").toStdString();
    // Opening a FIFO for reading normally blocks until someone writes to it. Nobody does here, so
    // a document that opened it like a plain file would hang the test.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        const char* name;
        std::string path;
    };
    // The MIDI case is a header chunk that announces one track, with no track after it. Its length
    // of 14 is given because the bytes contain zeros: without it the string would end after
    // "MThd".
    const Case cases[] = {
        {"missing", dir.filePath("missing.sng").toStdString()},
        {"fifo", fifo},
        {"folder", dir.path().toStdString()},
        {"broken MIDI file", Write("bad.mid", std::string("MThd\0\0\0\6\0\2\0\1\0\x60", 14))},
        {"empty RTTTL", Write("empty.rtttl", "")},
        {"iMelody without its header", Write("bad.imy", "MELODY:c4\n")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        doc.Open(good, 50);
        doc.SetTrackPlayed(1, false);
        doc.Edit(Replaced(TwoTracks, "G  4", "A  4"));
        doc.Read(50);
        const std::string text = doc.Text();
        // The song and its info are copied, not bound by reference: a reference could change along
        // with the document, and the comparison would then prove nothing.
        const Song shown = doc.Shown();
        const SongState info = doc.Info();
        try {
            doc.Open(c.path, 50);
            ADD_FAILURE() << "opened";
        } catch (const BrimoletError& e) {
            // The box names the file, whatever went wrong.
            EXPECT_NE(std::string(e.what()).find(c.path), std::string::npos) << e.what();
        }
        EXPECT_EQ(doc.Path(), good);
        EXPECT_EQ(doc.Origin(), SongOrigin::SongFile);
        EXPECT_EQ(doc.Text(), text);
        // The saved bytes still have G where the text has A, so the document has to go on counting
        // as modified.
        EXPECT_EQ(doc.SavedBytes(), TwoTracks);
        EXPECT_TRUE(doc.Modified());
        EXPECT_EQ(doc.Name(), "Two tracks");
        EXPECT_EQ(doc.Info().Name, info.Name);
        EXPECT_EQ(doc.Info().Speed, info.Speed);
        for (int t = 0; t < TrackCount; ++t)
            EXPECT_EQ(Records(doc.Shown(), t), Records(shown, t));
        EXPECT_FALSE(doc.Switch(1).Checked) << "the user's choice stays";
    }
    // A song whose text does not read still opens: its text is there to mend.
    const std::string typo = Write("typo.sng", Replaced(TwoTracks, "D  4", "D  x"));
    doc.Open(typo, 50);
    EXPECT_EQ(doc.Path(), typo);
    ASSERT_TRUE(doc.Error());
    EXPECT_EQ(doc.Error()->Where().Song, typo);
    EXPECT_EQ(doc.Error()->Where().Line, 8);
    EXPECT_EQ(Notes(doc.Shown(), 0), 1) << "read up to its error";
    EXPECT_EQ(Notes(doc.Shown(), 1), 3) << "the other track whole";
    EXPECT_TRUE(doc.Switch(1).Checked) << "another song: every track ticked again";
}

TEST_F(Document, ANewSongIsShownAndPlayableAndReadsAsItIsTyped) {
    EXPECT_FALSE(doc.HasSong());
    doc.New(50);
    EXPECT_TRUE(doc.HasSong());
    EXPECT_EQ(doc.Origin(), SongOrigin::Untitled);
    EXPECT_EQ(doc.Name(), "New song");
    EXPECT_FALSE(doc.Modified());
    EXPECT_FALSE(doc.Error());
    EXPECT_EQ(Notes(doc.Shown(), 0), 6);
    EXPECT_EQ(doc.Switch(0), (TrackSwitch{true, true}));
    // A track without notes has both fields of its switch false. Once the A typed below is read,
    // both turn true, and they go back when the track is gone from the text.
    EXPECT_EQ(doc.Switch(1), (TrackSwitch{false, false}));

    doc.Edit(std::string(NewSongText) + "@2 V:0\n  A  4  \n");
    EXPECT_TRUE(doc.Modified());
    doc.Read(50);
    EXPECT_EQ(Notes(doc.Shown(), 1), 1);
    EXPECT_EQ(doc.Switch(1), (TrackSwitch{true, true})) << "a track typed in plays";
    // No save happens here: the text equal to the one the song began with is enough to clear the
    // modified state.
    doc.Edit(NewSongText);
    EXPECT_FALSE(doc.Modified()) << "back to the text it began with";
    doc.Read(50);
    EXPECT_EQ(doc.Switch(1), (TrackSwitch{false, false}));
}

TEST_F(Document, ATypoInOneTrackKeepsTheOtherTracksAndTheirSwitches) {
    doc.Open(Write("two.sng", TwoTracks), 50);
    const Song whole = doc.Shown();
    doc.SetTrackPlayed(0, false);  // the user's choices
    struct Case {
        const char* name;
        std::string text;
        int line, column;  // of the error in the text as typed; 0: none
        int track1Notes;
    };
    const Case cases[] = {
        {"a broken token in track 1", Replaced(TwoTracks, "  E  4  ", "  E  x  "), 8, 17, 2},
        {"a word at the end of track 1's line", Replaced(TwoTracks, "F  4  \n", "F  4  oops\n"), 8, 33, 4},
        {"a near miss", Replaced(TwoTracks, "  G  4  \n", " #f16   \n"), 9, 1, 4},
        {"a track number out of range", Replaced(TwoTracks, "@1 V:0", "@0 V:0"), 7, 2, 0},
        // Loose notes read as their 8-character form while they are typed.
        {"loose notes typed at the end of a line", Replaced(TwoTracks, "F  4  \n", "F  4   c4 r8 >c2\n"), 0, 0, 8},
        {"a loose rest alone", Replaced(TwoTracks, "  G  4  \n", "r8\n"), 0, 0, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        doc.Edit(c.text);
        doc.Read(50);
        if (c.line) {
            ASSERT_TRUE(doc.Error());
            EXPECT_EQ(doc.Error()->Where().Line, c.line);
            EXPECT_EQ(doc.Error()->Where().Column, c.column);
        } else {
            // The message after << is evaluated only if the check fails, that is when there is an
            // error to take the text from.
            EXPECT_FALSE(doc.Error()) << doc.Error()->what();
        }
        EXPECT_EQ(Notes(doc.Shown(), 0), c.track1Notes);
        EXPECT_EQ(Records(doc.Shown(), 1), Records(whole, 1)) << "track 2 whole";
        EXPECT_EQ(doc.Switch(1), (TrackSwitch{true, true}));
        EXPECT_FALSE(doc.Switch(0).Checked) << "only a click changes a switch";
    }
    // The places of loose notes are where they were typed: the cursor's
    // note and a click find their tokens.
    doc.Edit(Replaced(TwoTracks, "  G  4  \n", "g8 >a16\n"));
    doc.Read(50);
    ASSERT_EQ(Notes(doc.Shown(), 0), 6);
    EXPECT_EQ(doc.Shown().Places.Of(0, 8).Line, 9);
    EXPECT_EQ(doc.Shown().Places.Of(0, 8).Column, 1);
    EXPECT_EQ(doc.Shown().Places.Of(0, 10).Column, 4);
    EXPECT_EQ(doc.Shown().Places.Of(1, 0).Column, 1);
    EXPECT_EQ(doc.Shown().Places.Of(1, 0).Line, 11);
    // The note of a token found from its place; between tokens, none.
    EXPECT_EQ(doc.NoteAt(9, 4), (std::pair{0, 10}));
    EXPECT_EQ(doc.NoteAt(11, 1), (std::pair{1, 0}));
    // Column 2 is the 8 of g8: a note is found from the column where its token begins, not from a
    // later character of it. Column 0 lies before the first column.
    EXPECT_EQ(doc.NoteAt(9, 2), std::nullopt);
    EXPECT_EQ(doc.NoteAt(9, 0), std::nullopt);

    // What plays is what the switches say, and lasts as long as its tracks.
    EXPECT_EQ(doc.PlayedTracks(), (std::array<bool, TrackCount>{false, true}));
    // The last record of a track carries the time at which it ends, so its StartTime is the
    // track's length.
    const double track2Ms = doc.Shown().Tracks[1].Events.back().StartTime;
    EXPECT_EQ(doc.PlayedLengthMs(), track2Ms);
    doc.SetTrackPlayed(0, true);
    EXPECT_TRUE(doc.Switch(0).Checked);
    EXPECT_EQ(doc.PlayedLengthMs(), std::max(track2Ms, doc.Shown().Tracks[0].Events.back().StartTime));
    doc.SetTrackPlayed(0, false);
    doc.SetTrackPlayed(1, false);
    // With every switch off the length is 0, although the song still has notes: HasNotes looks at
    // the song and not at the switches.
    EXPECT_FALSE(doc.AnyTrackPlayed());
    EXPECT_TRUE(doc.HasNotes());
    EXPECT_EQ(doc.PlayedLengthMs(), 0.0);
}

TEST_F(Document, SavingWritesTheTextWithTheFilesLineEndsAndAsksForANameWhenItHasNoFile) {
    // A new song has no file: Save asks for a name (SaveAs).
    doc.New(50);
    // False means that nothing was written and a name is needed. It is no error, unlike the failed
    // write further down, which throws.
    EXPECT_FALSE(doc.Save());
    EXPECT_EQ(doc.SaveAsSuggestion("/songs"), "/songs/New song.sng");
    const std::string path = dir.filePath("new.sng").toStdString();
    doc.SaveAs(path);
    EXPECT_EQ(doc.SaveAsSuggestion("/songs"), path) << "a song file is proposed as itself";
    EXPECT_EQ(Read(path), NewSongText);
    EXPECT_EQ(doc.Origin(), SongOrigin::SongFile);
    EXPECT_EQ(doc.Path(), path);
    EXPECT_FALSE(doc.Modified());

    // Untouched lines keep their bytes and line ends; an edited one takes the file's.
    const std::string crlf = Write("crlf.sng", "{\r\nName: A\r\n}\r\n@1 V:0\r\n  C  4  \r\n");
    doc.Open(crlf, 50);
    EXPECT_TRUE(doc.Save()) << "nothing to save is no failure";
    // The new text has bare \n throughout, as an editor gives it, yet all five lines must come out
    // with \r\n: four because they are unchanged, and the Name line because the file's other lines
    // end that way.
    doc.Edit("{\nName: B\n}\n@1 V:0\n  C  4  \n");
    ASSERT_TRUE(doc.Save());
    EXPECT_EQ(Read(crlf), "{\r\nName: B\r\n}\r\n@1 V:0\r\n  C  4  \r\n");
    EXPECT_FALSE(doc.Modified());
    EXPECT_EQ(doc.SavedBytes(), Read(crlf));

    // A write that fails keeps the changes, unsaved.
    doc.Edit("{\nName: C\n}\n");
    // The folder "no" does not exist, so the write cannot succeed. The document must take the new
    // path only after a write that worked, or a later Save would go to a file that was never made.
    EXPECT_THROW(doc.SaveAs(dir.filePath("no/such/folder.sng").toStdString()), BrimoletError);
    EXPECT_TRUE(doc.Modified());
    EXPECT_EQ(doc.Path(), crlf);
}

TEST_F(Document, ASongOfAnotherFormatIsNeverWrittenOverItsFile) {
    using namespace test;
    // One note, no title: the song is called after its file.
    const std::string midiBytes = Smf(0, 96, {Event(0, {0x90, 60, 100}) + Event(96, {0x80, 60, 0})});
    const std::string midi = Write("untitled tune.mid", midiBytes);
    doc.Open(midi, 50);
    EXPECT_EQ(doc.Origin(), SongOrigin::OtherFormat);
    EXPECT_EQ(doc.Name(), "untitled tune");
    EXPECT_EQ(doc.FileName(), "untitled tune.mid");
    EXPECT_EQ(Notes(doc.Shown(), 0), 1);
    doc.Edit(doc.Text() + "  D  4  \n");
    // The document has a path here, unlike a new song, but its origin is another format, so Save
    // refuses in the same way. SaveAs below turns the origin into SongFile, and from then on Save
    // writes to the new .sng file.
    EXPECT_FALSE(doc.Save());
    EXPECT_EQ(Read(midi), midiBytes);
    EXPECT_EQ(doc.SaveAsSuggestion("/songs"), "/songs/untitled tune.sng") << "never the MIDI file";

    const std::string saved = dir.filePath("tune.sng").toStdString();
    doc.SaveAs(saved);
    EXPECT_EQ(doc.Origin(), SongOrigin::SongFile);
    doc.Edit(doc.Text() + "  E  4  \n");
    EXPECT_TRUE(doc.Save());
    EXPECT_EQ(Read(midi), midiBytes);
    EXPECT_NE(Read(saved).find("  E  4  "), std::string::npos);
}

TEST_F(Document, StartReadsTheFileAgainOnlyWhenTheTextHasNoChanges) {
    const std::string path = Write("two.sng", TwoTracks);
    doc.Open(path, 50);
    Write("two.sng", Replaced(TwoTracks, "  G  4  \n", ""));
    EXPECT_TRUE(doc.ReadForStart(50));
    EXPECT_EQ(Notes(doc.Shown(), 0), 4);
    EXPECT_EQ(doc.Text(), Replaced(TwoTracks, "  G  4  \n", ""));
    EXPECT_FALSE(doc.Modified());

    // This is the text first opened, but the document now compares with the shorter one it read
    // since, so it counts as changed.
    doc.Edit(TwoTracks);
    Write("two.sng", "{\n}\n");
    // False says that the file was not read. The text in memory was: no Read follows the Edit, and
    // still the notes go from 4 to 5.
    EXPECT_FALSE(doc.ReadForStart(50));
    EXPECT_EQ(Notes(doc.Shown(), 0), 5) << "the text as it stands";

    // A file gone at Start changes nothing.
    doc.Open(path, 50);
    // The file holds "{ }" since the write above, and was opened like that just before, so 0 notes
    // is the state to be kept when reading it fails.
    ASSERT_TRUE(QFile::remove(QString::fromStdString(path)));
    EXPECT_THROW(doc.ReadForStart(50), BrimoletError);
    EXPECT_EQ(Notes(doc.Shown(), 0), 0) << "{ } has no notes";
    EXPECT_EQ(doc.Path(), path);
}

TEST_F(Document, UnsavedChangesAreAskedAboutByTheFilesName) {
    struct Case {
        DiscardAnswer answer;
        bool saves, mayDiscard;
    };
    const Case cases[] = {
        {DiscardAnswer::Discard, false, true},
        {DiscardAnswer::Cancel, false, false},
        {DiscardAnswer::Save, true, true},
        {DiscardAnswer::Save, false, false},  // the save failed or was cancelled
    };
    doc.Open(Write("two.sng", TwoTracks), 50);
    // With no changes the question must not come up at all, so the callback that asks throws,
    // which would fail the test.
    EXPECT_TRUE(doc.MayDiscardChanges([](const std::string&) -> DiscardAnswer { throw std::logic_error("asked"); },
                                      [] { return false; }));
    doc.Edit("{\n}\n");
    // The save callback only counts and answers, so the document stays modified and every case
    // starts with the same unsaved edit.
    for (const Case& c : cases) {
        std::vector<std::string> asked;
        int saved = 0;
        const bool may = doc.MayDiscardChanges(
            [&](const std::string& name) {
                asked.push_back(name);
                return c.answer;
            },
            [&] {
                ++saved;
                return c.saves;
            });
        EXPECT_EQ(may, c.mayDiscard);
        // Asked once, by the file's name without its folder, and not by the song's title, which
        // was "Two tracks".
        EXPECT_EQ(asked, std::vector<std::string>{"two.sng"});
        EXPECT_EQ(saved, c.answer == DiscardAnswer::Save ? 1 : 0);
    }
}

}  // namespace
}  // namespace brimolet
