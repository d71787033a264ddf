#include "tools/sabun/SabunCommand.h"

#include "engine/OpenTypeManager.h"
#include "platform/Platform.h"
#include "tools/sabun/ResultText.h"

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
           "    Writes the sabun file that turns the installed revision OLD into NEW.\n"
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
    int32_t result = manager.loadOpenTypeDiff(installed, nullptr, nullptr, 1, 0);
    if (result == kUpdateOK) {
        OpenTypeManager::SerialNumber serial{};
        if (!manager.getSerialNumber(serial)) {
            result = kUpdateErrorFont;
        } else {
            manager.setSerialNumber(serial);
            result = manager.creatFontFileDiff(installed, sabun, outPath, nullptr, nullptr, 1, 0);
            // The written file is verified the way the update job verifies
            // the replaced font.
            if (result == kUpdateOK &&
                !manager.compareFontData(outPath, manager.verifyCheckSum())) {
                Platform::instance().removeFile(outPath);
                result = kUpdateErrorWrite;
            }
        }
    }
    out << ResultText::line(result) << "\n";
    return result;
}

int SabunCommand::run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h" || args[0] == "help")) {
        out << help();
        return 0;
    }
    if (!args.empty() && args[0] == "apply" && args.size() == 4) {
        return apply(args[1], args[2], args[3], out);
    }
    err << usage();
    return kExitUsage;
}
