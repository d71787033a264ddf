/*
 * Reads the words of the sabun command line and carries out one verb: apply, make or inspect. run
 * finds the verb in a table, sorts the remaining words into operands and the verb's option, and
 * calls the matching function only when nothing is wrong with them. Reports go to one stream and
 * errors to the other, and the return value is the exit code. The same table supplies the usage,
 * the help and the names of missing operands, so what is shown and what is accepted stay together.
 * Nothing is kept between calls.
 */
#include "tools/sabun/SabunCommand.h"

#include "engine/OpenTypeManager.h"
#include "engine/TableDigest.h"
#include "platform/Platform.h"
#include "tools/sabun/ResultText.h"
#include "tools/sabun/SabunInspector.h"
#include "tools/sabun/SabunMaker.h"
#include "tools/sabun/SabunWriter.h"
#include "tools/sabun/SfntFont.h"

namespace {

// What each verb takes and what it does; the usage line, the whole help
// and a verb's own help are all made from this one table.
struct Verb {
    const char* name;
    const char* synopsis;
    const char* option;  // the one option that takes a value, or nullptr
    // The exact number of operands: run refuses one more and names the first one missing. It can
    // be at most three, the size of operandNames.
    size_t operands;
    const char* operandNames[3];  // as the synopsis names them, for a missing one
    const char* required;         // the option as the synopsis gives it when it must be there
    const char* text;
    const char* exit;
};

// A new entry here is not enough for a new verb: run picks the function by name and sends whatever
// is neither apply nor make to inspect. The first `operands` entries of operandNames must not be
// null, because run appends one of them to its message.
constexpr Verb kVerbs[] = {
    {"apply", "sabun apply INSTALLED SABUN OUT", nullptr, 3, {"INSTALLED", "SABUN", "OUT"}, nullptr,
     "    Revises the font INSTALLED with the sabun file SABUN as the wizard would and\n"
     "    writes the new font to OUT, which must not exist; INSTALLED is only read.\n"
     "    Prints the result code and its meaning and exits with the code (0: success).\n"
     "    On failure the line goes to stderr, with the cause when a file could not be\n"
     "    read or written, and no OUT is left behind.\n",
     "the result code"},
    {"make", "sabun make OLD NEW -o OUT", "-o", 2, {"OLD", "NEW", nullptr}, "-o OUT",
     "    Writes the sabun file that turns the installed revision OLD into NEW, and\n"
     "    beside it OUT.sha256, the digests of the tables it rebuilds; the wizard\n"
     "    installs nothing that does not match them. The digest file (version 2)\n"
     "    starts with the line \"version 2 piece 1048576\", then holds one line\n"
     "    \"TAG SHA-256\" per piece of 1 MiB of each table, in directory order and\n"
     "    table order (version 1, still read: one such line per whole table, no\n"
     "    first line). OUT and OUT.sha256 must not exist. Refuses a pair the\n"
     "    format cannot carry (other table sets, tables a revisable font may not\n"
     "    hold, no CFF outlines, NEW's serial number records too short for OLD's\n"
     "    serial, NEW's revision not above OLD's) and a damaged OLD (a table whose\n"
     "    checksum is wrong), and writes nothing unless applying the file to OLD\n"
     "    gives NEW.\n",
     "0, or 1 when it refuses or fails"},
    {"inspect", "sabun inspect FILE [--font INSTALLED]", "--font", 1, {"FILE", nullptr, nullptr},
     nullptr,
     "    Shows the header and the records of a sabun file and whether a digest file\n"
     "    is beside it, and its version; with --font, whether the wizard would\n"
     "    accept INSTALLED for it, whether the tables rebuilt from it match the\n"
     "    digest file, and what apply would give.\n",
     "0, or 1 when it fails"},
};

// Compares whole names, so a shortened verb is not found. The pointer leads into the constant
// table and stays valid; nullptr means there is no such verb.
const Verb* findVerb(const std::string& name) {
    for (const Verb& verb : kVerbs) {
        if (name == verb.name) {
            return &verb;
        }
    }
    return nullptr;
}

bool isHelp(const std::string& arg) {
    return arg == "--help" || arg == "-h";
}

// A word of the command line as it may be shown on a terminal.
std::string quoted(const std::string& word) {
    std::string text(1, '\'');
    text += SfntFont::printableText(word.data(), word.size(), "'\\");
    text += '\'';
    return text;
}

// A usage error: what was wrong with the command line, then the usage.
int usageError(std::ostream& err, const std::string& who, const std::string& what) {
    err << who << ": " << what << "\n" << SabunCommand::usage();
    return SabunCommand::kExitUsage;
}

}  // namespace

std::string SabunCommand::usage() {
    std::string text;
    for (const Verb& verb : kVerbs) {
        // Only the first verb finds the text empty. Both prefixes are seven characters wide, so
        // the synopses line up.
        text += text.empty() ? "usage: " : "       ";
        text += verb.synopsis;
        text += '\n';
    }
    return text;
}

std::string SabunCommand::help() {
    std::string text =
        "sabun - make, check and apply the sabun files of the font revision wizard\n";
    for (const Verb& verb : kVerbs) {
        text += '\n';
        text += verb.synopsis;
        text += '\n';
        text += verb.text;
    }
    return text +
           "\n"
           "Exit codes: apply gives the result code; make and inspect give 0 or 1;\n"
           "a usage error gives 64. `sabun VERB --help` shows one verb.\n";
}

std::string SabunCommand::help(const std::string& verbName) {
    const Verb* verb = findVerb(verbName);
    // An unknown name gets the help of the whole command. run looks the verb up before it calls
    // this, so its own calls do not take this path.
    if (verb == nullptr) {
        return help();
    }
    std::string text = "usage: ";
    text += verb->synopsis;
    text += "\n\n";
    text += verb->text;
    text += "\nExit code: ";
    text += verb->exit;
    text += "; a usage error gives 64.\n";
    return text;
}

int32_t SabunCommand::apply(const std::string& installed, const std::string& sabun,
                            const std::string& outPath, std::ostream& out, std::ostream& err) {
    // One manager runs both steps and is then asked why a step failed, so it has to live until the
    // result line is printed.
    OpenTypeManager manager;
    manager.setNewFilePermissions(SabunWriter::kNewFilePermissions);
    int32_t result = manager.loadInstalledFont(installed, nullptr, nullptr, 1, 0);
    // A font that did not load ends the job with its own code; running the next step anyway would
    // overwrite that code.
    if (result == kUpdateOK) {
        result = manager.creatFontFileDiff(installed, sabun, outPath, nullptr, nullptr, 1, 0);
    }
    if (result == kUpdateOK) {
        out << ResultText::line(result, manager) << "\n";
    } else {
        // The three paths stand in the order installed font, sabun file, new file, so that the
        // message can name the one the failed step was working on.
        err << ResultText::line(result, manager, {installed, sabun, outPath},
                                manager.failure().cause)
            << "\n";
    }
    return result;
}

int SabunCommand::make(const std::string& oldPath, const std::string& newPath,
                       const std::string& outPath, std::ostream& out, std::ostream& err) {
    SabunMaker::Summary s;
    std::string error;
    // The current time becomes the creation time of the new file. On failure only `error` is
    // printed; the summary is read after success alone.
    if (!SabunMaker::make(oldPath, newPath, outPath, SabunWriter::currentTime(), s, error)) {
        err << "sabun make: " << error << "\n";
        return kExitFailure;
    }
    out << "wrote " << outPath << ": " << s.fileSize << " bytes; " << s.changedTables << " of "
        << s.tables << " tables changed: " << s.copies << " copies (" << s.copiedBytes
        << " bytes copied), " << s.inserts << " inserts (" << s.carriedBytes
        << " bytes carried); checked against NEW; digests in " << TableDigest::digestPath(outPath)
        << "\n";
    return 0;
}

int SabunCommand::run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    // Applies only when the word stands alone; `sabun help make` is handled further down.
    if (args.size() == 1 && (isHelp(args[0]) || args[0] == "help")) {
        out << help();
        return 0;
    }
    if (args.empty()) {
        return usageError(err, "sabun", "a verb is needed: apply, make or inspect");
    }
    if (args[0] == "help") {
        if (args.size() == 2 && findVerb(args[1]) != nullptr) {
            out << help(args[1]);
            return 0;
        }
        // A single `help` was answered above, so there are at least two words here. With two, the
        // second is no verb; with more, the third is the first one too many, and args[2] exists.
        return usageError(err, "sabun", args.size() == 2 ? "unknown verb " + quoted(args[1])
                                                : "unexpected argument " + quoted(args[2]));
    }
    const Verb* verb = findVerb(args[0]);
    if (verb == nullptr) {
        // The leading dash decides only the wording. An empty word is reported as an unknown verb.
        return usageError(err, "sabun",
                          (!args[0].empty() && args[0][0] == '-' ? "unknown option "
                                                                 : "unknown verb ") +
                              quoted(args[0]));
    }
    // Operands in order, and the verb's one option. A --help among them asks
    // for the verb's help, whatever else stands there; the option's own value
    // is taken as it is. The first word that does not fit is the one named.
    const std::string name = verb->name;
    std::vector<std::string> operands;
    std::string option;
    bool bOption = false;
    std::string problem;
    // The walk goes on after a problem because a later --help still wins: `sabun make -x --help`
    // prints the help of make and returns 0. Each branch therefore sets `problem` only while it is
    // empty.
    for (size_t i = 1; i < args.size(); ++i) {
        // Tested before --help, so in `make A B -o --help` the last word is the value of -o and no
        // help is shown.
        if (verb->option != nullptr && args[i] == verb->option) {
            if (i + 1 >= args.size()) {
                problem = problem.empty() ? "option " + quoted(args[i]) + " needs a value" : problem;
            } else if (bOption) {
                problem = problem.empty() ? "option " + quoted(args[i]) + " given twice" : problem;
                // The value of the repeated option is skipped too; otherwise it would be counted
                // as an operand.
                ++i;
            } else {
                option = args[++i];
                bOption = true;
            }
        } else if (isHelp(args[i])) {
            out << help(verb->name);
            return 0;
        } else if (!args[i].empty() && args[i][0] == '-' && args[i] != "-") {
            // A lone dash does not come here: it is taken as an operand, and so is an empty word.
            problem = problem.empty() ? "unknown option " + quoted(args[i]) : problem;
        } else if (operands.size() == verb->operands) {
            problem = problem.empty() ? "unexpected argument " + quoted(args[i]) : problem;
        } else {
            operands.push_back(args[i]);
        }
    }
    // The number of operands found is also the index of the first missing one: `sabun make A` has
    // one, so operandNames[1] gives "missing NEW". Operands are checked before the required
    // option, so a bare `sabun make` reports OLD and not -o OUT.
    if (problem.empty() && operands.size() < verb->operands) {
        problem = std::string("missing ") + verb->operandNames[operands.size()];
    }
    // bOption tells whether the option was given, even with an empty value, which `option` alone
    // could not show.
    if (problem.empty() && verb->required != nullptr && !bOption) {
        problem = std::string("missing ") + verb->required;
    }
    if (!problem.empty()) {
        return usageError(err, "sabun " + name, problem);
    }
    // From here the operand count is exactly the one in the table, so the fixed indexes below are
    // in range.
    if (name == "apply") {
        return apply(operands[0], operands[1], operands[2], out, err);
    }
    if (name == "make") {
        return make(operands[0], operands[1], option, out, err);
    }
    // Only inspect is left. Its option is empty when --font was not given, and inspect then leaves
    // out the font check.
    return SabunInspector::inspect(operands[0], option, out, err) ? 0 : kExitFailure;
}
