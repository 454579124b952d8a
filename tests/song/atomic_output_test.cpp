// Outputs written whole or not at all, on a real folder.
#include "song/AtomicOutput.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "song/BrimoletError.h"

namespace brimolet {
namespace {

namespace fs = std::filesystem;

// Runs WriteWhole on a real folder made for one test and judges it by what is left there: the
// names in the folder, the bytes of the files and the error message. The targets and a writer go
// in; the writer is handed temporary paths in the order of the targets, fills them, and the
// renames follow once it has returned. Tests break this path at different points: before the
// writer, inside it, at a rename, or by a signal. Those that end or kill a process do so in a
// forked child, which shares the folder with the parent, so the parent can look at what is left.
class AtomicOutputTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test's name keep apart test programs running at once and tests of
        // one program. Forked children inherit dir as it stands and so work in the parent's
        // folder.
        dir = fs::path(::testing::TempDir()) / ("atomic-" + std::to_string(::getpid()) + "-" +
                                                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir);
    }
    // Also clears what a failed test left behind. Children end by exit, _exit or a signal and
    // never get here, so the folder outlives them for the parent's checks.
    void TearDown() override { fs::remove_all(dir); }

    std::string Path(const std::string& name) const { return (dir / name).string(); }
    // The stream is a temporary, closed at the end of its statement, so the bytes are in the file
    // before the path is returned. A folder within the name must exist already.
    std::string Write(const std::string& name, const std::string& bytes) {
        std::ofstream(dir / name, std::ios::binary) << bytes;
        return Path(name);
    }
    // A file that is missing or cannot be opened reads as an empty string, so comparing with
    // non-empty bytes also proves that the file is there.
    static std::string Read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    // Lists hidden entries too but does not go into subfolders. Comparing the whole set therefore
    // also catches a temporary folder left behind, whatever its name.
    std::set<std::string> Names() const {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
        return names;
    }
    // The bytes are captured by copy, because the returned writer outlives the argument, often a
    // string made from a literal for this one call.
    static WriteTemporaries Writing(const std::string& bytes) {
        return [bytes](const std::vector<std::string>& temporaries) {
            for (const std::string& path : temporaries) std::ofstream(path, std::ios::binary) << bytes;
        };
    }
    // Turns the outcome into a string that can be compared: empty when the write succeeded, the
    // error's text when it threw a BrimoletError. Other exceptions pass through. keep names the
    // input file that must not be overwritten; empty means there is none.
    std::string Failure(const std::vector<std::string>& targets, const WriteTemporaries& write,
                        const std::string& keep = {}) {
        try {
            WriteWhole(targets, write, keep);
            return {};
        } catch (const BrimoletError& e) {
            return e.what();
        }
    }

    fs::path dir;
};

TEST_F(AtomicOutputTest, WritesANewFileAndReplacesAnOldOneKeepingItsPermissions) {
    WriteWhole({Path("new.mid")}, Writing("new"));
    EXPECT_EQ(Read(Path("new.mid")), "new");

    const std::string old = Write("old.mid", "old bytes");
    // No write permission for anyone: an ordinary user could not open this file to overwrite it,
    // only put another in its place.
    fs::permissions(old, fs::perms::owner_read | fs::perms::group_read);
    // While the writer runs, the target still holds its old bytes.
    WriteWhole({old}, [&](const std::vector<std::string>& temporaries) {
        // A fatal assertion returns from this lambda only, not from the test; it guards the
        // indexing below.
        ASSERT_EQ(temporaries.size(), 1u);
        // In a hidden folder beside the target: the rename stays on its file system.
        EXPECT_EQ(fs::path(temporaries[0]).parent_path().parent_path(), dir);
        EXPECT_EQ(fs::path(temporaries[0]).parent_path().filename().string().front(), '.');
        EXPECT_EQ(fs::path(temporaries[0]).extension(), ".mid");
        // Read inside the writer, where a target truncated or moved away too early would show.
        EXPECT_EQ(Read(old), "old bytes");
        std::ofstream(temporaries[0], std::ios::binary) << "replaced";
    });
    EXPECT_EQ(Read(old), "replaced");
    EXPECT_EQ(fs::status(old).permissions(), fs::perms::owner_read | fs::perms::group_read);
    // The exact set shows that the hidden folder of each write has gone as well.
    EXPECT_EQ(Names(), (std::set<std::string>{"new.mid", "old.mid"}));
}

// A read-only file is replaced as a folder one may write in allows, and
// stays read-only.
TEST_F(AtomicOutputTest, AReadOnlyTargetIsReplacedBySomeoneWhoMayWriteTheFolder) {
    // The ordinary user taken on below does not own this folder, so it has to be writable for
    // everyone before that user can create and rename files in it.
    fs::permissions(dir, fs::perms::all);
    const std::string old = Write("locked.mid", "old");
    fs::permissions(old, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    // Root may write anything: write as an ordinary user instead.
    const bool root = ::geteuid() == 0;
    if (root) {
        // Only the effective user changes. The real user stays root, which is what lets the
        // process switch back afterwards.
        ASSERT_EQ(::seteuid(65534), 0);
    }
    // The message is kept and checked later: Failure catches the error, so root is restored before
    // any expectation and before TearDown.
    const std::string message = Failure({old}, Writing("new"));
    if (root) {
        ASSERT_EQ(::seteuid(0), 0);
    }
    EXPECT_EQ(message, "");
    EXPECT_EQ(Read(old), "new");
    EXPECT_EQ(fs::status(old).permissions(), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
}

TEST_F(AtomicOutputTest, AFailingWriterLeavesTheTargetAndNoTemporaryFile) {
    const std::string old = Write("k.mid", "old");
    // The writer knows only the temporary path and puts it in its error. The message expected
    // below names the target instead, so WriteWhole has to replace the one by the other on the way
    // out.
    const std::string message = Failure({old}, [](const std::vector<std::string>& temporaries) {
        std::ofstream(temporaries[0], std::ios::binary) << "half a fi";
        throw BrimoletError("Unable to write to " + temporaries[0]);
    });
    EXPECT_EQ(message, "Unable to write to " + old);
    EXPECT_EQ(Read(old), "old");
    EXPECT_EQ(Names(), std::set<std::string>{"k.mid"});

    // An exception of another type keeps its type and reaches the caller, and the clean-up is the
    // same as for a BrimoletError.
    EXPECT_THROW(WriteWhole({Path("fresh.mid")}, [](const auto&) { throw std::runtime_error("other"); }),
                 std::runtime_error);
    EXPECT_EQ(Names(), std::set<std::string>{"k.mid"});
}

TEST_F(AtomicOutputTest, RefusesBeforeCreatingAnything) {
    const std::string song = Write("song.mid", "the song");
    // A hard link has a path of its own and is no symbolic link, so neither comparing nor
    // resolving paths reveals it; only the file's identity does.
    ASSERT_EQ(::link(song.c_str(), Path("hard.mid").c_str()), 0);
    fs::create_symlink(song, Path("soft.mid"));
    fs::create_directory(dir / "folder.mid");
    ASSERT_EQ(::mkfifo(Path("pipe.mid").c_str(), 0600), 0);
    const std::string cwd = fs::current_path().string();
    // The relative targets below are resolved against the working directory. It belongs to the
    // whole process, so it is put back at the end for the tests that follow.
    fs::current_path(dir);
    const struct {
        std::string target, message;
    } cases[] = {
        {song, "Will not write " + song + ": it is the same file as the input " + song},
        {"./song.mid", "Will not write ./song.mid: it is the same file as the input " + song},
        {"../" + dir.filename().string() + "/song.mid",
         "Will not write ../" + dir.filename().string() + "/song.mid: it is the same file as the input " + song},
        {Path("hard.mid"), "Will not write " + Path("hard.mid") + ": it is the same file as the input " + song},
        {Path("soft.mid"), "Will not write " + Path("soft.mid") + ": it is the same file as the input " + song},
        {Path("folder.mid"), Path("folder.mid") + " is a directory"},
        {Path("pipe.mid"), Path("pipe.mid") + " is not a regular file"},
        {Path("no-such-folder/x.mid"),
         "Unable to write to " + Path("no-such-folder/x.mid") + ": No such file or directory"},
    };
    // Taken after the links, the folder and the pipe were made, so any further name comes from
    // WriteWhole.
    const std::set<std::string> before = Names();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        bool called = false;
        // A valid target stands before the bad one. A check made target by target while writing
        // would already have created something for other.mid; here one bad target has to refuse
        // the whole set.
        EXPECT_EQ(Failure(
                      {Path("other.mid"), c.target}, [&](const auto&) { called = true; }, song),
                  c.message);
        EXPECT_FALSE(called);
        EXPECT_EQ(Read(song), "the song");
        EXPECT_EQ(Names(), before);
    }
    fs::current_path(cwd);
}

TEST_F(AtomicOutputTest, ALinkedTargetStaysALinkToTheNewFile) {
    fs::create_directory(dir / "real");
    const std::string real = Write("real/score.png", "old");
    fs::create_symlink(real, Path("score.png"));
    WriteWhole({Path("score.png")}, Writing("new"));
    // A rename onto the link's own path would have replaced the link by a plain file and left the
    // old bytes in the real one.
    EXPECT_TRUE(fs::is_symlink(Path("score.png")));
    EXPECT_EQ(Read(real), "new");
    EXPECT_EQ(Names(), (std::set<std::string>{"real", "score.png"}));
}

// Through links to the file they name, also one that does not exist yet;
// a loop is refused before anything is written.
TEST_F(AtomicOutputTest, LinksAreWrittenThroughAndALoopIsRefused) {
    fs::create_directory(dir / "real");
    fs::create_symlink(dir / "real" / "new.mid", Path("dangling.mid"));
    // The text of a relative link counts from the folder of the link, not from the working
    // directory. start.mid leads to chain.mid, and that to real/end.mid, so two links have to be
    // followed.
    fs::create_symlink("chain.mid", Path("start.mid"));
    fs::create_symlink("real/end.mid", Path("chain.mid"));
    fs::create_symlink("loop-b.mid", Path("loop-a.mid"));
    fs::create_symlink("loop-a.mid", Path("loop-b.mid"));
    const struct {
        std::string target, written, message;
    } cases[] = {
        {Path("dangling.mid"), Path("real/new.mid"), ""},
        {Path("start.mid"), Path("real/end.mid"), ""},
        {Path("loop-a.mid"), "", "Unable to write to " + Path("loop-a.mid") + ": Too many levels of symbolic links"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        const std::set<std::string> before = Names();
        EXPECT_EQ(Failure({c.target}, Writing("new")), c.message);
        // Holds for successful writes as well, since the new files appear in the subfolder, which
        // this listing does not enter.
        EXPECT_EQ(Names(), before);
        // Looks at the link itself without following it, so it works for the loop too.
        EXPECT_TRUE(fs::is_symlink(c.target));
        if (!c.written.empty()) {
            EXPECT_EQ(Read(c.written), "new");
        }
    }
    // Exactly new.mid and end.mid: a temporary folder left beside the real targets would make it
    // three.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "real"), fs::directory_iterator()), 2);
}

// The temporary file's name is short: any name the folder takes can be written.
TEST_F(AtomicOutputTest, ANameAsLongAsTheFolderTakesIsWritten) {
    // 255 bytes is the usual longest file name on Linux file systems, so a temporary name made by
    // adding anything to the target's would be refused.
    for (const std::size_t length : {std::size_t{255}, std::size_t{242}, std::size_t{5}}) {
        // The ending takes four of the bytes: 251 times n and .mid give 255.
        const std::string name = std::string(length - 4, 'n') + ".mid";
        EXPECT_EQ(Failure({Path(name)}, Writing("long")), "") << length;
        EXPECT_EQ(Read(Path(name)), "long");
    }
    // Three lengths make three different names, so one more entry would be a leftover.
    EXPECT_EQ(Names().size(), 3u);
}

// The files of an earlier export that a new one no longer has go with the
// renames, and stay when anything fails.
TEST_F(AtomicOutputTest, StaleFilesGoOnlyWhenTheNewFilesAreInPlace) {
    Write("out-1.png", "old 1");
    Write("out-2.png", "old 2");
    Write("out-3.png", "old 3");
    // The first list is written and the second removed. missing.png does not exist, and the last
    // write below still succeeds: a stale file already gone is no error.
    const OutputFiles files{{Path("out-1.png"), Path("out-2.png")}, {Path("out-3.png"), Path("missing.png")}};
    EXPECT_THROW(WriteWhole(files, [](const auto&) { throw BrimoletError("failed"); }), BrimoletError);
    // Joined into one string, both files are checked at once: the one to be replaced and the one
    // to be removed.
    EXPECT_EQ(Read(Path("out-1.png")) + Read(Path("out-3.png")), "old 1old 3");
    EXPECT_EQ(Names(), (std::set<std::string>{"out-1.png", "out-2.png", "out-3.png"}));
    // A rename that fails keeps the stale file.
    EXPECT_THROW(WriteWhole(files,
                            [&](const std::vector<std::string>& temporaries) {
                                Writing("new")(temporaries);
                                // The new files are complete at this point. A folder with
                                // something in it now takes the target's name, and a file cannot
                                // be renamed over a folder, so the failure falls in the renames
                                // and not in the writer.
                                fs::remove(Path("out-2.png"));
                                fs::create_directories(dir / "out-2.png" / "in-the-way");
                            }),
                 BrimoletError);
    EXPECT_EQ(Read(Path("out-3.png")), "old 3");
    // The obstacle has to go, or the same set would fail again. out-2.png is then written as a new
    // file.
    fs::remove_all(dir / "out-2.png");
    WriteWhole(files, Writing("new"));
    EXPECT_EQ(Read(Path("out-1.png")) + Read(Path("out-2.png")), "newnew");
    EXPECT_EQ(Names(), (std::set<std::string>{"out-1.png", "out-2.png"}));
}

// Several files: none is replaced unless all are, even when a rename fails
// after others have been done.
TEST_F(AtomicOutputTest, SeveralFilesAreAllReplacedOrNone) {
    const std::string page1 = Write("out-1.png", "old 1");
    const std::string page2 = Write("out-2.png", "old 2");
    const std::string page3 = Path("out-3.png");
    const std::string page4 = Path("out-4.png");

    // The writer fails on the third page.
    EXPECT_EQ(Failure({page1, page2, page3},
                      [](const std::vector<std::string>& temporaries) {
                          // Temporary paths match the targets by position: index 2 is the third
                          // page, which is why the message below names page3. That file was never
                          // created, so the clean-up also has to cope with a missing one.
                          std::ofstream(temporaries[0]) << "new 1";
                          std::ofstream(temporaries[1]) << "new 2";
                          throw BrimoletError("Unable to write to " + temporaries[2]);
                      }),
              "Unable to write to " + page3);
    EXPECT_EQ(Names(), (std::set<std::string>{"out-1.png", "out-2.png"}));

    // The last rename fails: something took the fourth page's name meanwhile.
    EXPECT_NE(Failure({page1, page3, page2, page4},
                      [&](const std::vector<std::string>& temporaries) {
                          Writing("new")(temporaries);
                          // Made only after the writer's files exist, so the check before the
                          // writer found nothing wrong with page4.
                          fs::create_directories(dir / "out-4.png" / "in-the-way");
                      }),
              "");
    // page4 is last in the list, so the old pages may have been replaced by the time its rename
    // fails; their old bytes must be back.
    EXPECT_EQ(Read(page1), "old 1");
    EXPECT_EQ(Read(page2), "old 2");
    // out-3.png did not exist before, so undoing its rename means removing it. out-4.png is the
    // folder in the way, not an output.
    EXPECT_EQ(Names(), (std::set<std::string>{"out-1.png", "out-2.png", "out-4.png"}));
    fs::remove_all(page4);

    WriteWhole({page1, page2, page3}, Writing("new"));
    EXPECT_EQ(Read(page1) + Read(page2) + Read(page3), "newnewnew");
    EXPECT_EQ(Names(), (std::set<std::string>{"out-1.png", "out-2.png", "out-3.png"}));
}

// Under OnSignal::Stop (many conversions in one process) a signal removes
// the temporary files being written and stops every write from then on, and
// the run learns which signal came; a file size limit fails only its write.
// In a child process: the handler and the stop stay for the process's life.
TEST_F(AtomicOutputTest, AStopSignalRemovesTheTemporariesAndStopsEveryWrite) {
    const std::string target = Path("out.wav");
    EXPECT_EXIT(
        {
            RemoveTemporariesOnSignals(OnSignal::Stop);
            auto fail = [](const char* what) {
                // The parent sees only how the child ended, so a failed check in it must end it
                // with a code other than 0.
                std::fprintf(stderr, "%s\n", what);
                std::exit(1);
            };
            WriteWhole({target}, [](const std::vector<std::string>& temporaries) {
                std::ofstream(temporaries[0]) << "passed the limit";
                // Left to its default action, SIGXFSZ would end the process. Here the writer
                // returns normally and the file is put in place.
                std::raise(SIGXFSZ);
            });
            if (StopSignal() != 0 || Read(target) != "passed the limit") fail("SIGXFSZ stopped the run");
            std::string message;
            try {
                WriteWhole({target}, [&](const std::vector<std::string>& temporaries) {
                    std::ofstream(temporaries[0]) << "interrupted";
                    // raise returns only after the handler has run, so the next line can already
                    // expect the file to be gone.
                    std::raise(SIGINT);
                    if (std::filesystem::exists(temporaries[0])) fail("the temporary file is still there");
                    // A writer that goes on after the signal must not bring its output back: the
                    // write still has to end as stopped and leave nothing.
                    std::ofstream(temporaries[0]) << "written again after the signal";
                });
            } catch (const BrimoletError& e) {
                message = e.what();
            }
            if (message != "Stopped by SIGINT") fail(("the write said: " + message).c_str());
            if (StopSignal() != SIGINT) fail("no stop signal");
            if (Read(target) != "passed the limit") fail("the output changed");
            if (Names() != std::set<std::string>{"out.wav"}) fail("a temporary file is left");
            try {
                WriteWhole({Path("later.mid")}, Writing("later"));
                // Reached only if WriteWhole did not throw. fail ends the process, so the catch
                // below cannot hide it.
                fail("a later write went on");
            } catch (const BrimoletError&) {}
            if (Names() != std::set<std::string>{"out.wav"}) fail("a later write left a file");
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

// However many files a set writes, a signal removes every one of them, in
// either mode; under Stop the writer's own failure on its vanished files is
// reported as the stop.
TEST_F(AtomicOutputTest, ASignalRemovesEveryTemporaryFileOfALargeSet) {
    std::vector<std::string> pages;
    for (int page = 1; page <= 1500; ++page) pages.push_back(Path("o-" + std::to_string(page) + ".svg"));
    auto writeThenSignal = [&](int signal) {
        WriteWhole(pages, [&](const std::vector<std::string>& temporaries) {
            for (const std::string& path : temporaries) WriteBytesFile(path, "page");
            std::raise(signal);
            // Under EndProcess the signal ends the process before this line. Under Stop it runs,
            // and the message that reaches the caller must be about the signal, not about this
            // file.
            WriteBytesFile(temporaries.back(), "after the signal");
        });
    };
    EXPECT_EXIT(
        {
            RemoveTemporariesOnSignals(OnSignal::EndProcess);
            writeThenSignal(SIGTERM);
        },
        ::testing::KilledBySignal(SIGTERM), "");
    // Checked in the parent, as the killed child can check nothing. None of the 1500 pages had
    // been renamed, so the folder must be empty.
    EXPECT_EQ(Names(), std::set<std::string>{});
    EXPECT_EXIT(
        {
            RemoveTemporariesOnSignals(OnSignal::Stop);
            std::string message;
            try {
                // The previous child's handler and pages went with it, so this one starts with an
                // empty folder and sets its own mode.
                writeThenSignal(SIGHUP);
            } catch (const BrimoletError& e) {
                message = e.what();
            }
            std::fprintf(stderr, "[%s] %zu left\n", message.c_str(), Names().size());
            std::exit(message == "Stopped by SIGHUP" && Names().empty() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(Names(), std::set<std::string>{});
}

// A writer killed outright (SIGKILL) leaves its folder; the next write into
// that directory removes it, and leaves the folder of a writer still at work.
TEST_F(AtomicOutputTest, TheNextWriteRemovesWhatAKilledWriterLeft) {
    // A writer at work, waiting in its writer for the test's word (at most 30 s).
    int go[2], ready[2];
    // Two pipes, one for each direction: ready tells the test that the child is inside its writer,
    // go tells the child to finish.
    ASSERT_EQ(::pipe(go), 0);
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t working = ::fork();
    if (working == 0) {
        ::alarm(30);
        // The child stays inside the writer until the test sends a byte, so its temporary folder
        // exists during all that follows.
        WriteWhole({Path("other.mid")}, [&](const std::vector<std::string>& temporaries) {
            WriteBytesFile(temporaries[0], "other");
            char byte = 0;
            if (::write(ready[1], "r", 1) != 1 || ::read(go[0], &byte, 1) != 1) ::_exit(2);
        });
        ::_exit(0);
    }
    char byte = 0;
    // Waits until the child's temporary file is written; listing the folder sooner could find
    // nothing.
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    // The one name is the temporary folder: other.mid appears only after the writer has returned.
    const std::set<std::string> atWork = Names();
    ASSERT_EQ(atWork.size(), 1u);

    const pid_t killed = ::fork();
    if (killed == 0) {
        WriteWhole({Path("o-1.png"), Path("o-2.png")}, [](const std::vector<std::string>& temporaries) {
            for (const std::string& path : temporaries) WriteBytesFile(path, "page");
            // SIGKILL cannot be caught, so no handler and no destructor gets to clean up.
            std::raise(SIGKILL);
        });
        ::_exit(0);
    }
    int status = 0;
    // The next write must find this process gone, or its folder could still count as one in use.
    ASSERT_EQ(::waitpid(killed, &status, 0), killed);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    ASSERT_EQ(Names().size(), 2u) << "the killed writer's folder beside that of the writer at work";

    WriteWhole({Path("o-1.png"), Path("o-2.png")}, Writing("new"));
    // Temporary folder names are not known here, so the working child's is taken from the earlier
    // listing.
    std::set<std::string> expected = atWork;
    expected.insert({"o-1.png", "o-2.png"});
    EXPECT_EQ(Names(), expected) << "the killed writer's folder is gone, that of the writer at work is not";

    ASSERT_EQ(::write(go[1], "g", 1), 1);
    // The child's renames are over once it has ended; only then can its output be checked. A code
    // other than 0 would mean that its pipe calls failed.
    ASSERT_EQ(::waitpid(working, &status, 0), working);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(Names(), (std::set<std::string>{"o-1.png", "o-2.png", "other.mid"}));
    EXPECT_EQ(Read(Path("other.mid")), "other");
    for (int fd : {go[0], go[1], ready[0], ready[1]}) ::close(fd);
}

}  // namespace
}  // namespace brimolet
