#include "song/AtomicOutput.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <random>
#include <system_error>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include "song/BrimoletError.h"

namespace brimolet {

namespace {

namespace fs = std::filesystem;

[[noreturn]] void Fail(const std::string& target, const std::string& reason = {}) {
    throw BrimoletError("Unable to write to " + target + (reason.empty() ? "" : ": " + reason));
}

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
    static constexpr char Letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string part;
    for (int i = 0; i < 8; ++i) part += Letters[generator() % (sizeof Letters - 1)];
    return part;
}

// A new empty file beside `final`, hidden, with its extension, created
// exclusively so that nothing else's file is ever taken over.
fs::path CreateSibling(const fs::path& final, const std::string& shown, const char* kind) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        const fs::path sibling =
            final.parent_path() / ("." + final.stem().string() + "." + RandomPart() + kind + final.extension().string());
        errno = 0;
        if (FILE* file = std::fopen(sibling.string().c_str(), "wbx")) {
            std::fclose(file);
            return sibling;
        }
        if (errno != EEXIST) Fail(shown, std::strerror(errno));
    }
    Fail(shown, "no free temporary name");
}

// Where a target's bytes go: through a symbolic link to the file it names.
fs::path FinalPath(const std::string& target) {
    const fs::path path(target);
    std::error_code code;
    if (fs::is_symlink(fs::symlink_status(path, code))) {
        const fs::path resolved = fs::canonical(path, code);
        if (!code) return resolved;
    }
    return path;
}

struct Output {
    std::string shown;  // as the user gave it
    fs::path final;
    fs::path temporary;
    bool existed = false;
    fs::path backup;  // a second link to what `final` held, while renaming several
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

// Renames every temporary file over its target. With several targets, a
// failed rename puts back what the ones before it replaced.
void RenameAll(std::vector<Output>& outputs) {
    if (outputs.size() > 1) {
        try {
            for (Output& output : outputs) {
                if (!output.existed) continue;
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
    std::size_t renamed = 0;
    std::error_code code;
    for (; renamed < outputs.size(); ++renamed) {
        fs::rename(outputs[renamed].temporary, outputs[renamed].final, code);
        if (code) break;
    }
    if (renamed < outputs.size()) {
        for (std::size_t i = 0; i < renamed; ++i) {
            std::error_code ignored;
            if (!outputs[i].backup.empty())
                fs::rename(outputs[i].backup, outputs[i].final, ignored);
            else if (!outputs[i].existed)
                fs::remove(outputs[i].final, ignored);
        }
        for (std::size_t i = renamed; i < outputs.size(); ++i) RemoveQuietly(outputs[i].temporary);
        for (const Output& output : outputs) RemoveQuietly(output.backup);
        Fail(outputs[renamed].shown, code.message());
    }
    for (const Output& output : outputs) RemoveQuietly(output.backup);
}

}  // namespace

void RefuseOverwritingInput(const std::string& input, const std::string& output) {
    std::error_code code;
    if (!input.empty() && fs::equivalent(input, output, code) && !code)
        throw BrimoletError("Will not write " + output + ": it is the same file as the input " + input);
}

void WriteWhole(const std::vector<std::string>& targets, const WriteTemporaries& write, const std::string& keep) {
    std::vector<Output> outputs;
    for (const std::string& target : targets) {
        Output output;
        output.shown = target;
        output.final = FinalPath(target);
        std::error_code code;
        const fs::file_status status = fs::status(output.final, code);
        output.existed = fs::exists(status);
        if (fs::is_directory(status)) throw BrimoletError(target + " is a directory");
        if (output.existed && !fs::is_regular_file(status)) throw BrimoletError(target + " is not a regular file");
        RefuseOverwritingInput(keep, target);
        outputs.push_back(std::move(output));
    }

    std::vector<std::string> temporaries;
    try {
        for (Output& output : outputs) {
            output.temporary = CreateSibling(output.final, output.shown, ".tmp");
            temporaries.push_back(output.temporary.string());
        }
        try {
            write(temporaries);
        } catch (const BrimoletError& error) {
            std::string message = error.what();
            for (const Output& output : outputs) message = ReplaceAll(message, output.temporary.string(), output.shown);
            throw BrimoletError(message, error.Where());
        }
        for (const Output& output : outputs) {
            if (!SyncFile(output.temporary)) Fail(output.shown, std::strerror(errno));
            // A replaced file keeps who may read it; set last, as the old
            // file may have been read-only.
            std::error_code ignored;
            if (output.existed)
                fs::permissions(output.temporary, fs::status(output.final, ignored).permissions(), ignored);
        }
        RenameAll(outputs);
    } catch (...) {
        for (const Output& output : outputs) RemoveQuietly(output.temporary);
        throw;
    }
    for (const Output& output : outputs) SyncFolder(output.final.parent_path());
}

void WriteBytesWhole(const std::string& target, std::string_view bytes, const std::string& keep) {
    WriteWhole(
        {target},
        [&](const std::vector<std::string>& file) {
            std::ofstream out(file[0], std::ios::binary | std::ios::trunc);
            out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
            out.close();
            if (!out) throw BrimoletError("Unable to write to " + file[0]);
        },
        keep);
}

}  // namespace brimolet
