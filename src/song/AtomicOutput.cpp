#include "song/AtomicOutput.h"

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
#include <system_error>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>
#endif

#include "song/BrimoletError.h"

namespace brimolet {

namespace {

namespace fs = std::filesystem;

[[noreturn]] void Fail(const std::string& target, const std::string& reason = {}) {
    throw BrimoletError("Unable to write to " + target + (reason.empty() ? "" : ": " + reason));
}

// ---- the temporary files being written, where a signal handler finds them ----
//
// Fixed slots of plain bytes, so that the handler neither allocates nor
// locks. Each slot's sequence number is odd while its path changes; the
// handler removes a path only when the number was even and unchanged around
// its copy of it, so a slot taken over by another thread meanwhile is left.

#ifndef PATH_MAX
#define PATH_MAX 4096
#endif

constexpr std::size_t TemporarySlots = 1024;
static_assert(std::atomic<unsigned>::is_always_lock_free && std::atomic<int>::is_always_lock_free);

struct TemporarySlot {
    std::atomic<int> State{0};  // 0 free, 1 being set, 2 holds a temporary file
    std::atomic<unsigned> Sequence{0};
    char Path[PATH_MAX];
};
TemporarySlot temporarySlots[TemporarySlots];

// The slot now holding path; -1 when none is free or the path does not fit
// (the file is then not removed on a signal).
int Register(const fs::path& path) {
    const std::string& text = path.native();
    if (text.size() >= PATH_MAX) return -1;
    for (std::size_t i = 0; i < TemporarySlots; ++i) {
        TemporarySlot& slot = temporarySlots[i];
        int expected = 0;
        if (!slot.State.compare_exchange_strong(expected, 1)) continue;
        slot.Sequence.fetch_add(1);
        std::memcpy(slot.Path, text.c_str(), text.size() + 1);
        slot.Sequence.fetch_add(1);
        slot.State.store(2);
        return static_cast<int>(i);
    }
    return -1;
}

void Unregister(int index) {
    if (index < 0) return;
    TemporarySlot& slot = temporarySlots[index];
    slot.State.store(1);
    slot.Sequence.fetch_add(2);
    slot.State.store(0);
}

// Async-signal-safe.
void RemoveRegistered() {
#ifndef _WIN32
    char path[PATH_MAX];
    for (TemporarySlot& slot : temporarySlots) {
        if (slot.State.load() != 2) continue;
        const unsigned before = slot.Sequence.load();
        if (before % 2 != 0) continue;
        std::size_t n = 0;
        while (n + 1 < sizeof path && slot.Path[n] != '\0') {
            path[n] = slot.Path[n];
            ++n;
        }
        path[n] = '\0';
        if (slot.State.load() == 2 && slot.Sequence.load() == before) ::unlink(path);
    }
#endif
}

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

// A temporary file's name: hidden, with the start of the target's name and
// its extension, and short whatever the target's length, so that any name
// the folder takes can be written.
fs::path SiblingName(const fs::path& final, const char* kind) {
    const std::string extension = final.extension().string();
    return final.parent_path() / ("." + Prefix(final.stem().string(), 24) + "." + RandomPart() + kind +
                                  (extension.size() <= 16 ? extension : ""));
}

// A new empty file beside `final`, created exclusively so that nothing
// else's file is ever taken over. `slot` receives its place in the list the
// signal handler removes: listed with the signals held, so that no signal
// falls between the file's creation and its listing.
fs::path CreateSibling(const fs::path& final, const std::string& shown, const char* kind, int* slot = nullptr) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        const fs::path sibling = SiblingName(final, kind);
        const SignalsHeld held;
        errno = 0;
        if (FILE* file = std::fopen(sibling.string().c_str(), "wbx")) {
            std::fclose(file);
            if (slot) *slot = Register(sibling);
            return sibling;
        }
        if (errno != EEXIST) Fail(shown, std::strerror(errno));
    }
    Fail(shown, "no free temporary name");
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
    fs::path temporary;
    int slot = -1;  // of the temporary in the signal handler's list
    bool existed = false;
    bool stale = false;  // a file of an earlier export, to be removed
    fs::path backup;     // a second link to what `final` held, while renaming several
};

void RemoveQuietly(const fs::path& path) {
    std::error_code ignored;
    if (!path.empty()) fs::remove(path, ignored);
}

std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
    if (from.empty()) return text;
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// Renames every temporary file over its target and removes the stale files.
// With several files, a failed step puts back what the ones before it
// replaced or removed.
void RenameAll(std::vector<Output>& outputs) {
    if (outputs.size() > 1) {
        try {
            for (Output& output : outputs) {
                if (!output.existed || output.stale) continue;
                output.backup = CreateSibling(output.final, output.shown, ".old");
                std::error_code code;
                fs::remove(output.backup, code);
                fs::create_hard_link(output.final, output.backup, code);
                if (code) output.backup.clear();  // no hard links here: this one cannot be put back
            }
        } catch (...) {
            for (const Output& output : outputs) RemoveQuietly(output.backup);
            throw;
        }
    }
    std::size_t done = 0;
    std::error_code code;
    for (; done < outputs.size(); ++done) {
        Output& output = outputs[done];
        if (output.stale) {
            // Moved aside rather than removed, so that it can be put back.
            output.backup = SiblingName(output.final, ".old");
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
        for (std::size_t i = done; i < outputs.size(); ++i) RemoveQuietly(outputs[i].temporary);
        for (std::size_t i = done; i < outputs.size(); ++i) RemoveQuietly(outputs[i].backup);
        Fail(outputs[done].shown, code.message());
    }
    for (const Output& output : outputs) RemoveQuietly(output.backup);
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

    auto forget = [&] {
        for (Output& output : outputs) {
            Unregister(output.slot);
            output.slot = -1;
        }
    };
    std::vector<std::string> temporaries;
    try {
        for (Output& output : outputs) {
            if (output.stale) continue;
            output.temporary = CreateSibling(output.final, output.shown, ".tmp", &output.slot);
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
        const SignalsHeld held;
        RefuseWhenStopped();
        RenameAll(outputs);
        forget();
    } catch (...) {
        for (const Output& output : outputs) RemoveQuietly(output.temporary);
        forget();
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
