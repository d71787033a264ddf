// The sabun command.
#include <iostream>
#include <string>
#include <vector>

#include "tools/sabun/SabunCommand.h"

int main(int argc, char** argv) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        args.emplace_back(argv[i]);
    }
    return SabunCommand::run(args, std::cout, std::cerr);
}
