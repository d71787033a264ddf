// tokiwaza-revise: the font revision job for administrators, without a
// window.
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "discovery/HelperServer.h"
#include "platform/FontCache.h"
#include "platform/StopSignal.h"
#include "platform/Terminal.h"
#include "tools/revise/AuditRecord.h"
#include "tools/revise/CommandText.h"
#include "tools/revise/ReviseCommand.h"

namespace {

// A terminal that takes no cursor movement: TERM dumb, empty or unset.
bool isPlainTerminal() {
    const char* term = std::getenv("TERM");
    return term == nullptr || term[0] == '\0' || std::strcmp(term, "dumb") == 0;
}

}  // namespace

int main(int argc, char** argv) {
    // A font cache refresh of the command, the helper or the wizard, run
    // afresh with the rights of a folder's owner (platform/FontCache.h).
    if (argc >= 2 && std::string(argv[1]) == FontCache::kChildOption) {
        return FontCache::childMain(argc, argv);
    }
    const bool bRoot = ::geteuid() == 0;
    // The wizard's privileged helper, started through pkexec: it talks to
    // the wizard on its standard input and output; the causes of its
    // failures go to standard error and, with every font it revised, to
    // the journal.
    if (argc == 2 && std::string(argv[1]) == "--serve") {
        AuditRecord audit("helper", &std::cerr, bRoot);
        return HelperServer::serveStandardStreams(&audit);
    }
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        args.emplace_back(argv[i]);
    }
    const CommandText::Language language = CommandText::fromLocale(
        std::getenv("LC_ALL"), std::getenv("LC_MESSAGES"), std::getenv("LANG"));
    if (!StopSignal::install()) {
        std::cerr << "tokiwaza-revise: "
                  << CommandText(language).pick("cannot take over SIGINT and SIGTERM",
                                                "SIGINT と SIGTERM を受け取れません")
                  << "\n";
        return 1;
    }
    std::unique_ptr<AuditRecord> audit;
    if (bRoot) {
        audit = std::make_unique<AuditRecord>("command", nullptr);
    }
    ReviseCommand::Streams streams{
        std::cout,
        std::cerr,
        Terminal::isTerminal(Terminal::Stream::Error),
        [] { return Terminal::columns(Terminal::Stream::Error, 80); },
        language,
        isPlainTerminal(),
        audit.get(),
        bRoot};
    return ReviseCommand::run(args, streams);
}
