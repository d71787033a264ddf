// tokiwaza-revise: the font revision job for administrators, without a
// window.
#include <iostream>
#include <string>
#include <vector>

#include "discovery/HelperServer.h"
#include "platform/StopSignal.h"
#include "platform/Terminal.h"
#include "tools/revise/ReviseCommand.h"

int main(int argc, char** argv) {
    // The wizard's privileged helper, started through pkexec: it talks to
    // the wizard on its standard input and output and prints nothing else.
    if (argc == 2 && std::string(argv[1]) == "--serve") {
        return HelperServer::serveStandardStreams();
    }
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        args.emplace_back(argv[i]);
    }
    if (!StopSignal::install()) {
        std::cerr << "tokiwaza-revise: cannot take over SIGINT and SIGTERM\n";
        return 1;
    }
    ReviseCommand::Streams streams{
        std::cout, std::cerr, Terminal::isTerminal(Terminal::Stream::Error),
        [] { return Terminal::columns(Terminal::Stream::Error, 80); }};
    return ReviseCommand::run(args, streams);
}
