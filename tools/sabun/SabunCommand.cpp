#include "tools/sabun/SabunCommand.h"

#include "engine/OpenTypeManager.h"
#include "tools/sabun/ResultText.h"
#include "tools/sabun/SabunInspector.h"
#include "tools/sabun/SabunMaker.h"
#include "tools/sabun/SabunWriter.h"

const char* SabunCommand::usage() {
    return "usage: sabun apply INSTALLED SABUN OUT\n"
           "       sabun make OLD NEW -o OUT\n"
           "       sabun inspect FILE [--font INSTALLED]\n";
}

const char* SabunCommand::help() {
    return "sabun - make, check and apply the sabun files of the font revision wizard\n"
           "\n"
           "sabun apply INSTALLED SABUN OUT\n"
           "    Revises the font INSTALLED with the sabun file SABUN as the wizard would and\n"
           "    writes the new font to OUT, which must not exist; INSTALLED is only read.\n"
           "    Prints the result code and its meaning and exits with the code (0: success).\n"
           "    On failure no OUT is left behind.\n"
           "\n"
           "sabun make OLD NEW -o OUT\n"
           "    Writes the sabun file that turns the installed revision OLD into NEW. OUT\n"
           "    must not exist. Refuses a pair the format cannot carry (other table sets,\n"
           "    tables a revisable font may not hold, no CFF outlines, NEW's serial number\n"
           "    records too short for OLD's serial, NEW's revision not above OLD's), and\n"
           "    writes nothing unless applying the file to OLD gives NEW.\n"
           "\n"
           "sabun inspect FILE [--font INSTALLED]\n"
           "    Shows the header and the records of a sabun file; with --font, whether the\n"
           "    wizard would accept INSTALLED for it and what apply would give.\n"
           "\n"
           "Exit codes: apply gives the result code; make and inspect give 0 or 1;\n"
           "a usage error gives 64.\n";
}

int32_t SabunCommand::apply(const std::string& installed, const std::string& sabun,
                            const std::string& outPath, std::ostream& out) {
    OpenTypeManager manager;
    int32_t result = manager.loadInstalledFont(installed, nullptr, nullptr, 1, 0);
    if (result == kUpdateOK) {
        result = manager.creatFontFileDiff(installed, sabun, outPath, nullptr, nullptr, 1, 0);
    }
    out << ResultText::line(result) << "\n";
    return result;
}

int SabunCommand::make(const std::string& oldPath, const std::string& newPath,
                       const std::string& outPath, std::ostream& out, std::ostream& err) {
    SabunMaker::Summary s;
    std::string error;
    if (!SabunMaker::make(oldPath, newPath, outPath, SabunWriter::currentTime(), s, error)) {
        err << "sabun make: " << error << "\n";
        return kExitFailure;
    }
    out << "wrote " << outPath << ": " << s.fileSize << " bytes; " << s.changedTables << " of "
        << s.tables << " tables changed: " << s.copies << " copies (" << s.copiedBytes
        << " bytes copied), " << s.inserts << " inserts (" << s.carriedBytes
        << " bytes carried); checked against NEW\n";
    return 0;
}

int SabunCommand::run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h" || args[0] == "help")) {
        out << help();
        return 0;
    }
    const std::string verb = args.empty() ? "" : args[0];
    if (verb == "apply" && args.size() == 4) {
        return apply(args[1], args[2], args[3], out);
    }
    if (verb == "make" || verb == "inspect") {
        // Operands in order, and the one option each verb takes.
        std::vector<std::string> operands;
        std::string option;
        bool bOption = false;
        bool bUsage = false;
        const std::string optionName = verb == "make" ? "-o" : "--font";
        for (size_t i = 1; i < args.size(); ++i) {
            if (args[i] == optionName && i + 1 < args.size() && !bOption) {
                option = args[++i];
                bOption = true;
            } else if (!args[i].empty() && args[i][0] == '-' && args[i] != "-") {
                bUsage = true;
            } else {
                operands.push_back(args[i]);
            }
        }
        if (!bUsage && verb == "make" && operands.size() == 2 && bOption) {
            return make(operands[0], operands[1], option, out, err);
        }
        if (!bUsage && verb == "inspect" && operands.size() == 1) {
            return SabunInspector::inspect(operands[0], option, out, err) ? 0 : kExitFailure;
        }
    }
    err << usage();
    return kExitUsage;
}
