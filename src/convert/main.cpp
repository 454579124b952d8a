// brimolet-convert: reads every format and writes the outputs of text itself,
// linking neither Qt nor the synthesizer nor the encoders, so that it starts
// like a small tool. A command that draws or plays (a picture or the sound
// of a song, --check) becomes brimolet-convert-full with the same arguments:
// the process is replaced, so its output, its exit status and its signals
// are the command's.
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <system_error>
#include <vector>

#include "convert/Convert.h"
#include "export/OutputTypes.h"
#include "formats/SongFormats.h"
#include "song/AtomicOutput.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* FullConverter = "brimolet-convert-full";

// Installed in LIBEXECDIR/brimolet beside BINDIR; in the build, beside this
// program.
std::string FullConverterPath() {
    std::error_code error;
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    if (error) return FullConverter;
    const fs::path dir = self.parent_path();
    const fs::path installed = dir / BRIMOLET_BIN_TO_LIBEXEC / "brimolet" / FullConverter;
    if (fs::exists(installed, error)) return installed.string();
    return (dir / FullConverter).string();
}

int RunFullConverter(const std::vector<std::string>& arguments) {
    const std::string path = FullConverterPath();
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(path.c_str()));
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    std::cout.flush();
    std::cerr.flush();
    execv(path.c_str(), argv.data());
    std::cerr << "brimolet-convert: cannot run " << path << ": " << std::strerror(errno) << '\n';
    return brimolet::ExitFailed;
}

}  // namespace

int main(int argc, char** argv) {
    // An interrupted conversion leaves no temporary file behind.
    brimolet::RemoveTemporariesOnSignals(brimolet::OnSignal::EndProcess);
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    brimolet::ConvertSetup setup;
    setup.Types = brimolet::TextOutputTypes();
    setup.RunElsewhere = &RunFullConverter;
    setup.ReadsHere = [](const std::string& path) {
        return brimolet::FormatOfPath(path) != brimolet::SongFormat::CompressedMusicXml;
    };
    return brimolet::RunConvert(arguments, std::cout, std::cerr, setup);
}
