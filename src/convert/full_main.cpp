// brimolet-convert-full: the converter with every output type in one
// process. brimolet-convert runs it for what draws or plays.
#include <iostream>
#include <string>
#include <vector>

#include "convert/Convert.h"
#include "song/AtomicOutput.h"

int main(int argc, char** argv) {
    // An interrupted conversion leaves no temporary file behind.
    brimolet::RemoveTemporariesOnSignals(brimolet::OnSignal::EndProcess);
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    return brimolet::RunConvert(arguments, std::cout, std::cerr);
}
