#include <filesystem>
#include <iostream>
#include <string>
#include <system_error>
#include <vector>

#include "song/AtomicOutput.h"
#include "convert/Convert.h"

int main(int argc, char** argv) {
    // An interrupted conversion leaves no temporary file behind.
    brimolet::RemoveTemporariesOnSignals(brimolet::OnSignal::EndProcess);
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    // Batch conversion runs this very program once per song.
    brimolet::ConvertSetup setup;
    std::error_code error;
    setup.Program = std::filesystem::read_symlink("/proc/self/exe", error).string();
    if (error && argc > 0) setup.Program = argv[0];
    return brimolet::RunConvert(arguments, std::cout, std::cerr, setup);
}
