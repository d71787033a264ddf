// The sabun command.
#include <cerrno>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "tools/sabun/SabunCommand.h"

int main(int argc, char** argv) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        args.emplace_back(argv[i]);
    }
    const int code = SabunCommand::run(args, std::cout, std::cerr);
    // What was asked for but could not be written (a full disk under a
    // redirection) is a failure of its own. apply and make keep their exit
    // code: their result is the file they wrote, which is there.
    errno = 0;
    std::cout.flush();
    const int error = errno;
    if (!std::cout) {
        std::cerr << "sabun: cannot write the standard output"
                  << (error != 0 ? std::string(": ") + std::strerror(error) : std::string())
                  << "\n";
        const bool bFileVerb = !args.empty() && (args[0] == "apply" || args[0] == "make");
        return code == 0 && !bFileVerb ? SabunCommand::kExitFailure : code;
    }
    return code;
}
