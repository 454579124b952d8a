#include "song/AtomicOutput.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <mutex>
#include <random>
#include <set>
#include <system_error>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <fcntl.h>
#include <dirent.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#endif

#include "song/BrimoletError.h"

namespace brimolet {

namespace {

namespace fs = std::filesystem;

[[noreturn]] void Fail(const std::string& target, const std::string& reason = {}) {
    throw BrimoletError("Unable to write to " + target + (reason.empty() ? "" : ": " + reason));
}

// ---- the temporary folders being written, where a signal handler finds them ----
//
// Each set of outputs is written into one hidden folder beside it (a folder
// per directory the set writes in), and the handler removes these folders
// whole, whatever number of files they hold. The folders are listed in nodes
// of a list that only grows (a node is reused once free, never freed), so
// that the handler neither allocates nor locks and no count is fixed. Each
// node's sequence number is odd while its path changes; the handler removes
// a folder only when the number was even and unchanged around its copy of
// the path, so a node taken over by another thread meanwhile is left.

#ifndef PATH_MAX
#define PATH_MAX 4096
#endif

static_assert(std::atomic<unsigned>::is_always_lock_free && std::atomic<int>::is_always_lock_free &&
              std::atomic<void*>::is_always_lock_free);

enum FolderState : int {
    Free = 0,
    Changing = 1,  // its path is being set or cleared
    Writing = 2,   // the writer is filling it; a signal removes it
    Renaming = 3,  // its files are being renamed into place; a signal waits
};

struct TemporaryFolder {
    std::atomic<int> State{Changing};
    std::atomic<unsigned> Sequence{0};
    char Path[PATH_MAX];
    TemporaryFolder* Next = nullptr;  // set before the node is published
};
std::atomic<TemporaryFolder*> temporaryFolders{nullptr};

// A node now holding path; nullptr when the path does not fit (the folder is
// then not removed on a signal).
TemporaryFolder* Register(const fs::path& path) {
    const std::string& text = path.native();
    if (text.size() >= PATH_MAX) return nullptr;
    TemporaryFolder* node = nullptr;
    for (TemporaryFolder* it = temporaryFolders.load(); it && !node; it = it->Next) {
        int expected = Free;
        if (it->State.compare_exchange_strong(expected, Changing)) node = it;
    }
    if (!node) {
        node = new TemporaryFolder;
        node->Next = temporaryFolders.load();
        while (!temporaryFolders.compare_exchange_weak(node->Next, node)) {}
    }
    node->Sequence.fetch_add(1);
    std::memcpy(node->Path, text.c_str(), text.size() + 1);
    node->Sequence.fetch_add(1);
    node->State.store(Writing);
    return node;
}

void Unregister(TemporaryFolder* node) {
    if (!node) return;
    node->State.store(Changing);
    node->Sequence.fetch_add(2);
    node->State.store(Free);
}

#ifndef _WIN32
// Removes a folder of files, async-signal-safe: its entries listed with
// getdents64 into a buffer on the stack. A file that a thread adds while the
// entries are removed makes the next round.
void RemoveFolderNow(const char* path) {
    for (int round = 0; round < 4; ++round) {
        const int fd = ::open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) return;
        alignas(8) char entries[4096];
        for (long got; (got = ::getdents64(fd, entries, sizeof entries)) > 0;) {
            for (long at = 0; at < got;) {
                const auto* entry = reinterpret_cast<const struct dirent64*>(entries + at);
                at += entry->d_reclen;
                const char* name = entry->d_name;
                if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
                ::unlinkat(fd, name, 0);
            }
        }
        ::close(fd);
        if (::rmdir(path) == 0 || errno == ENOENT) return;
    }
}

// Async-signal-safe. Sets of files being renamed into place are left to
// finish first (their thread holds the signals), so that a signal never
// leaves half of the new pages and half of the old, and a folder is never
// removed under its renames; a node in the middle of a change is waited for
// too. Waits at most about five seconds.
void RemoveRegistered() {
    for (int waited = 0; waited < 5000; ++waited) {
        bool busy = false;
        for (TemporaryFolder* node = temporaryFolders.load(); node; node = node->Next) {
            const int state = node->State.load();
            busy = busy || state == Renaming || state == Changing;
        }
        if (!busy) break;
        const struct timespec millisecond{0, 1000000};
        ::nanosleep(&millisecond, nullptr);
    }
    char path[PATH_MAX];
    for (TemporaryFolder* node = temporaryFolders.load(); node; node = node->Next) {
        if (node->State.load() != Writing) continue;
        const unsigned before = node->Sequence.load();
        if (before % 2 != 0) continue;
        std::size_t n = 0;
        while (n + 1 < sizeof path && node->Path[n] != '\0') {
            path[n] = node->Path[n];
            ++n;
        }
        path[n] = '\0';
        if (node->State.load() == Writing && node->Sequence.load() == before) RemoveFolderNow(path);
    }
}
#else
void RemoveRegistered() {}
#endif

std::atomic<int> signalMode{static_cast<int>(OnSignal::EndProcess)};
std::atomic<int> stopSignal{0};

constexpr int HandledSignals[] = {
#ifndef _WIN32
    SIGTERM,
    SIGINT,
    SIGHUP,
    SIGXFSZ,
#else
    SIGTERM,
    SIGINT,
#endif
};

#ifndef _WIN32
extern "C" void OnTerminatingSignal(int signal) {
    const int savedErrno = errno;
    const bool stop = signalMode.load() == static_cast<int>(OnSignal::Stop);
    if (stop && signal == SIGXFSZ) {  // the write that passed the limit fails with EFBIG
        errno = savedErrno;
        return;
    }
    RemoveRegistered();
    if (stop) {
        stopSignal.store(signal);
    } else {
        // Delivered when the handler returns, with the default action.
        ::signal(signal, SIG_DFL);
        ::raise(signal);
    }
    errno = savedErrno;
}

// Keeps the handled signals out of the renames that put a set of files in
// place, so that a signal never leaves half of the new pages and half of the
// old: it is handled when the set is complete.
class SignalsHeld {
public:
    SignalsHeld() {
        sigset_t set;
        sigemptyset(&set);
        for (const int signal : HandledSignals) sigaddset(&set, signal);
        pthread_sigmask(SIG_BLOCK, &set, &previous_);
    }
    ~SignalsHeld() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;

private:
    sigset_t previous_;
};
#else
struct SignalsHeld {};
#endif

void RefuseWhenStopped() {
    if (const int signal = stopSignal.load()) throw BrimoletError("Stopped by " + SignalName(signal));
}

// ---- files ----

// Data and size of the file on the disk, not only in the system's cache:
// a rename that outlives a crash must not point at a file that did not.
bool SyncFile(const fs::path& path) {
#ifdef _WIN32
    const int fd = ::_wopen(path.c_str(), _O_RDWR | _O_BINARY);
    if (fd < 0) return false;
    const bool synced = ::_commit(fd) == 0;
    ::_close(fd);
#else
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
#endif
    return synced;
}

// The folder's entries on the disk, so that the rename itself lasts. Some
// file systems cannot do this; the files are complete either way.
void SyncFolder(const fs::path& folder) {
#ifndef _WIN32
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
#else
    (void)folder;
#endif
}

std::string RandomPart() {
    static std::mt19937_64 generator{std::random_device{}()};
    static std::mutex lock;
    static constexpr char Letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    const std::lock_guard hold(lock);
    std::string part;
    for (int i = 0; i < 8; ++i) part += Letters[generator() % (sizeof Letters - 1)];
    return part;
}

// At most `bytes` bytes of text, not cutting a UTF-8 sequence.
std::string Prefix(const std::string& text, std::size_t bytes) {
    if (text.size() <= bytes) return text;
    while (bytes > 0 && (static_cast<unsigned char>(text[bytes]) & 0xC0) == 0x80) --bytes;
    return text.substr(0, bytes);
}

// ---- the hidden folder of a set ----

constexpr char OwnerFile[] = "owner";
constexpr char OwnerMark[] = "Brimolet temporary files, removed when their writer has ended\n";

// One set's hidden folder in one directory: ".NAME.RANDOM.tmp", holding the
// temporary files and the backups of the renames, and a file "owner" that
// this process holds locked while it writes there. A folder whose owner is
// no longer locked was left by a process that was killed (SIGKILL, a power
// cut): the next write into that directory removes it.
struct Folder {
    fs::path directory;
    fs::path path;
    TemporaryFolder* node = nullptr;
    int lock = -1;
};

fs::path FolderName(const fs::path& directory, const fs::path& firstFile) {
    return directory / ("." + Prefix(firstFile.stem().string(), 24) + "." + RandomPart() + ".tmp");
}

#ifndef _WIN32
// The owner file, locked before it takes its name, so that no one else ever
// finds it unlocked while this process lives.
int LockOwner(const fs::path& folder) {
    const fs::path fresh = folder / "owner.new";
    const int fd = ::open(fresh.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return -1;
    const bool ready = ::flock(fd, LOCK_EX) == 0 &&
                       ::write(fd, OwnerMark, sizeof OwnerMark - 1) == static_cast<ssize_t>(sizeof OwnerMark - 1) &&
                       ::rename(fresh.c_str(), (folder / OwnerFile).c_str()) == 0;
    if (!ready) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Whether `entry` is a folder of ours whose writer has ended; if so it is
// removed. A folder still being made (".new") is its writer's for a moment
// only: one older than a minute was left by a writer killed meanwhile.
void RemoveIfLeftOver(const fs::path& entry, bool beingMade) {
    struct stat info{};
    if (::lstat(entry.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) return;
    std::error_code ignored;
    if (beingMade) {
        if (::time(nullptr) - info.st_mtime > 60) fs::remove_all(entry, ignored);
        return;
    }
    const int fd = ::open((entry / OwnerFile).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return;
    char mark[sizeof OwnerMark] = {};
    const bool ours = ::read(fd, mark, sizeof OwnerMark - 1) == static_cast<ssize_t>(sizeof OwnerMark - 1) &&
                      std::memcmp(mark, OwnerMark, sizeof OwnerMark - 1) == 0;
    if (ours && ::flock(fd, LOCK_EX | LOCK_NB) == 0) fs::remove_all(entry, ignored);
    ::close(fd);
}

// Removes what killed writers left in the directory: once per directory in
// a process, so that a batch into one folder does not read it per song.
void RemoveLeftovers(const fs::path& directory) {
    static std::mutex lock;
    static std::set<std::string> done;
    {
        const std::lock_guard hold(lock);
        std::error_code code;
        const fs::path absolute = fs::absolute(directory.empty() ? "." : directory, code);
        if (code || !done.insert(absolute.string()).second) return;
    }
    std::error_code code;
    for (fs::directory_iterator it(directory.empty() ? "." : directory, code), end; !code && it != end;
         it.increment(code)) {
        const std::string name = it->path().filename().string();
        if (name.size() < 6 || name[0] != '.') continue;
        if (name.ends_with(".tmp")) RemoveIfLeftOver(it->path(), false);
        if (name.ends_with(".tmp.new")) RemoveIfLeftOver(it->path(), true);
    }
}
#else
int LockOwner(const fs::path&) { return 0; }
void RemoveLeftovers(const fs::path&) {}
#endif

// A new hidden folder in `directory`, made exclusively so that nothing else's
// is ever taken over, and listed for the signal handler with the signals
// held, so that no signal falls between its creation and its listing.
Folder CreateFolder(const fs::path& directory, const fs::path& firstFile, const std::string& shown) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        Folder folder;
        folder.directory = directory;
        folder.path = FolderName(directory, firstFile);
        // Made under another name and given its own only once its owner
        // file is locked: no one ever finds it unowned while this lives.
        const fs::path fresh = folder.path.string() + ".new";
        const SignalsHeld held;
        std::error_code code;
        if (!fs::create_directory(fresh, code)) {
            if (!code) continue;  // the name is taken
            Fail(shown, code.message());
        }
        fs::permissions(fresh, fs::perms::owner_all, code);
        folder.lock = LockOwner(fresh);
        int error = errno;
#ifndef _WIN32
        if (folder.lock >= 0 &&
            ::renameat2(AT_FDCWD, fresh.c_str(), AT_FDCWD, folder.path.c_str(), RENAME_NOREPLACE) != 0) {
            error = errno;
            ::close(folder.lock);
            folder.lock = -1;
        }
#endif
        if (folder.lock < 0) {
            fs::remove_all(fresh, code);
            if (error == EEXIST) continue;
            Fail(shown, std::strerror(error));
        }
        std::error_code absolute;
        folder.node = Register(fs::absolute(folder.path, absolute));
        return folder;
    }
    Fail(shown, "no free temporary name");
}

// Removes the folders with whatever they still hold.
void RemoveFolders(std::vector<Folder>& folders) {
    const SignalsHeld held;
    for (Folder& folder : folders) {
        std::error_code ignored;
        fs::remove_all(folder.path, ignored);
        Unregister(folder.node);
#ifndef _WIN32
        if (folder.lock >= 0) ::close(folder.lock);
#endif
    }
    folders.clear();
}

// A file's name in its folder: its place in the set and the target's
// extension, short whatever the target's length.
fs::path InFolder(const fs::path& folder, const char* kind, std::size_t index, const fs::path& final) {
    const std::string extension = final.extension().string();
    return folder / (kind + std::to_string(index) + (extension.size() <= 16 ? extension : ""));
}

// Where a target's bytes go: through symbolic links to the file they name,
// whether or not it exists yet. A loop of links is refused.
fs::path FinalPath(const std::string& target) {
    fs::path path(target);
    for (int hops = 0;; ++hops) {
        std::error_code code;
        if (!fs::is_symlink(fs::symlink_status(path, code)) || code) return path;
        if (hops == 40) Fail(target, std::strerror(ELOOP));
        const fs::path next = fs::read_symlink(path, code);
        if (code) return path;
        path = next.is_absolute() ? next : path.parent_path() / next;
    }
}

struct Output {
    std::string shown;  // as the user gave it
    fs::path final;
    fs::path folder;  // the set's hidden folder in final's directory
    fs::path temporary;
    bool existed = false;
    bool stale = false;  // a file of an earlier export, to be removed
    fs::path backup;     // a second link to what `final` held, while renaming several
};

std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
    if (from.empty()) return text;
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// Renames every temporary file over its target and removes the stale files.
// With several files, a failed step puts back what the ones before it
// replaced or removed (their backups wait in the set's folder).
void RenameAll(std::vector<Output>& outputs) {
    if (outputs.size() > 1) {
        for (std::size_t i = 0; i < outputs.size(); ++i) {
            Output& output = outputs[i];
            if (!output.existed || output.stale) continue;
            output.backup = InFolder(output.folder, "old-", i, output.final);
            std::error_code code;
            fs::create_hard_link(output.final, output.backup, code);
            if (code) output.backup.clear();  // no hard links here: this one cannot be put back
        }
    }
    std::size_t done = 0;
    std::error_code code;
    for (; done < outputs.size(); ++done) {
        Output& output = outputs[done];
        if (output.stale) {
            // Moved aside rather than removed, so that it can be put back.
            output.backup = InFolder(output.folder, "old-", done, output.final);
            fs::rename(output.final, output.backup, code);
            if (code == std::errc::no_such_file_or_directory) {
                output.backup.clear();
                code.clear();
            }
        } else {
            fs::rename(output.temporary, output.final, code);
        }
        if (code) break;
    }
    if (done < outputs.size()) {
        for (std::size_t i = 0; i < done; ++i) {
            std::error_code ignored;
            if (!outputs[i].backup.empty()) fs::rename(outputs[i].backup, outputs[i].final, ignored);
            else if (!outputs[i].existed) fs::remove(outputs[i].final, ignored);
        }
        Fail(outputs[done].shown, code.message());
    }
}

Output Planned(const std::string& target, const std::string& keep) {
    Output output;
    output.shown = target;
    output.final = FinalPath(target);
    std::error_code code;
    const fs::file_status status = fs::status(output.final, code);
    if (code && code != std::errc::no_such_file_or_directory) Fail(target, code.message());
    output.existed = fs::exists(status);
    if (fs::is_directory(status)) throw BrimoletError(target + " is a directory");
    if (output.existed && !fs::is_regular_file(status)) throw BrimoletError(target + " is not a regular file");
    RefuseOverwritingInput(keep, target);
    return output;
}

}  // namespace

std::string WrittenFile(const std::string& target) { return FinalPath(target).string(); }

void RefuseOverwritingInput(const std::string& input, const std::string& output) {
    std::error_code code;
    if (!input.empty() && fs::equivalent(input, output, code) && !code)
        throw BrimoletError("Will not write " + output + ": it is the same file as the input " + input);
}

void WriteWhole(const std::vector<std::string>& targets, const WriteTemporaries& write, const std::string& keep) {
    WriteWhole(OutputFiles{targets, {}}, write, keep);
}

void WriteWhole(const OutputFiles& files, const WriteTemporaries& write, const std::string& keep) {
    RefuseWhenStopped();
    std::vector<Output> outputs;
    for (const std::string& target : files.Files) outputs.push_back(Planned(target, keep));
    for (const std::string& target : files.Stale) {
        Output output = Planned(target, keep);
        output.stale = true;
        if (output.existed) outputs.push_back(std::move(output));
    }

    std::vector<Folder> folders;
    std::vector<std::string> temporaries;
    try {
        for (std::size_t i = 0; i < outputs.size(); ++i) {
            Output& output = outputs[i];
            const fs::path directory = output.final.parent_path();
            auto folder = std::find_if(folders.begin(), folders.end(),
                                       [&](const Folder& f) { return f.directory == directory; });
            if (folder == folders.end()) {
                RemoveLeftovers(directory);
                folders.push_back(CreateFolder(directory, output.final.filename(), output.shown));
                folder = folders.end() - 1;
            }
            output.folder = folder->path;
            if (output.stale) continue;
            output.temporary = InFolder(output.folder, "", i, output.final);
            temporaries.push_back(output.temporary.string());
        }
        try {
            write(temporaries);
        } catch (const BrimoletError& error) {
            std::string message = error.what();
            for (const Output& output : outputs)
                if (!output.stale) message = ReplaceAll(message, output.temporary.string(), output.shown);
            throw BrimoletError(message, error.Where());
        }
        for (const Output& output : outputs) {
            if (output.stale) continue;
            if (!SyncFile(output.temporary)) Fail(output.shown, std::strerror(errno));
            // A replaced file keeps who may read it; set last, as the old
            // file may have been read-only.
            std::error_code ignored;
            if (output.existed)
                fs::permissions(output.temporary, fs::status(output.final, ignored).permissions(), ignored);
        }
        {
            const SignalsHeld held;
            RefuseWhenStopped();
            // A signal that comes to another thread now waits for the renames.
            for (const Folder& folder : folders)
                if (folder.node) folder.node->State.store(Renaming);
            try {
                RenameAll(outputs);
            } catch (...) {
                RemoveFolders(folders);  // before the signals come through
                throw;
            }
            RemoveFolders(folders);
        }
    } catch (...) {
        RemoveFolders(folders);
        // A write cut by a stop fails for that reason, whatever its writer
        // ran into once the handler had removed its files.
        RefuseWhenStopped();
        throw;
    }
    for (const Output& output : outputs) SyncFolder(output.final.parent_path());
}

void WriteBytesWhole(const std::string& target, std::string_view bytes, const std::string& keep) {
    WriteWhole(
        {target}, [&](const std::vector<std::string>& file) { WriteBytesFile(file[0], bytes); }, keep);
}

void WriteBytesFile(const std::string& path, std::string_view bytes) {
    errno = 0;
    FILE* out = std::fopen(path.c_str(), "wb");
    if (!out) Fail(path, std::strerror(errno));
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size() && std::fflush(out) == 0;
    const int error = errno;
    if (std::fclose(out) != 0 || !written) Fail(path, std::strerror(written ? errno : error));
}

void RemoveTemporariesOnSignals(OnSignal what) {
    signalMode.store(static_cast<int>(what));
#ifndef _WIN32
    for (const int signal : HandledSignals) {
        struct sigaction previous {};
        if (sigaction(signal, nullptr, &previous) != 0 || previous.sa_handler == SIG_IGN) continue;
        struct sigaction action {};
        action.sa_handler = OnTerminatingSignal;
        sigemptyset(&action.sa_mask);
        for (const int other : HandledSignals) sigaddset(&action.sa_mask, other);
        // Under Stop the first signal is handled and the next one ends the
        // process; a file size limit may be passed by every write.
        action.sa_flags = what == OnSignal::Stop && signal != SIGXFSZ ? SA_RESETHAND : 0;
        sigaction(signal, &action, nullptr);
    }
#else
    for (const int signal : HandledSignals)
        std::signal(signal, [](int s) {
            RemoveRegistered();
            std::signal(s, SIG_DFL);
            std::raise(s);
        });
#endif
}

int StopSignal() { return stopSignal.load(); }

std::string SignalName(int signal) {
    switch (signal) {
        case SIGTERM: return "SIGTERM";
        case SIGINT: return "SIGINT";
#ifndef _WIN32
        case SIGHUP: return "SIGHUP";
        case SIGXFSZ: return "SIGXFSZ";
        case SIGKILL: return "SIGKILL";
        case SIGPIPE: return "SIGPIPE";
        case SIGBUS: return "SIGBUS";
#endif
        case SIGSEGV: return "SIGSEGV";
        case SIGABRT: return "SIGABRT";
        case SIGFPE: return "SIGFPE";
        default: return "signal " + std::to_string(signal);
    }
}

}  // namespace brimolet
