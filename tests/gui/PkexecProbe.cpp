// Runs the wizard's side of the helper conversation once with the command
// line it is given, for a font that does not exist, and prints the result
// code: how the wizard reads what pkexec (the real one, in
// tests/gui/real-pkexec) did.
//   pkexec_probe PROGRAM [ARGUMENT...]
#include <cstdio>
#include <string>
#include <vector>

#include "discovery/HelperClient.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: pkexec_probe PROGRAM [ARGUMENT...]\n");
        return 64;
    }
    HelperClient client(std::vector<std::string>(argv + 1, argv + argc));
    std::printf("%d\n", client.run({"/nowhere/K-FNT-ProbeNone.otf"}, nullptr, nullptr));
    return 0;
}
