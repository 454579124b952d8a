#include <iostream>
#include <string>
#include <vector>

#include "convert/Convert.h"

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    return brimolet::RunConvert(arguments, std::cout, std::cerr);
}
