#include <iostream>
#include <string>
#include <vector>

#include "song/AtomicOutput.h"
#include "convert/Convert.h"

int main(int argc, char** argv) {
    // An interrupted conversion leaves no temporary file behind.
    brimolet::RemoveTemporariesOnSignals(brimolet::OnSignal::EndProcess);
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    return brimolet::RunConvert(arguments, std::cout, std::cerr);
}
