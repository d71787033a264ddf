/*
 * Runs the sabun command for tests in two ways and checks the fonts that come out. One way calls
 * the command inside the test process with string streams; the other forks, prepares the child and
 * executes the built binary. Both give back a CommandResult, so tests judge them alike. The engine
 * can also be driven directly in memory, and a revised image can be held against the newer font
 * table by table, which yields a text that is empty on a match.
 */
#include "tests/tools/ToolTestSupport.h"

#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <sstream>

#include "engine/OpenTypeManager.h"
#include "tools/sabun/SabunCommand.h"

using namespace testbytes;

namespace tooltest {

std::string fixture(const std::string& name) {
    return std::string(TOKIWAZA_FIXTURES_DIR) + "/" + name;
}

std::string olderFixture(const std::string& weight) {
    return fixture("TokiwazaPro-" + weight + "-1.000.otf");
}

std::string newerFixture(const std::string& weight) {
    return fixture("TokiwazaPro-" + weight + "-1.100.otf");
}

CommandResult runCommand(const std::vector<std::string>& args) {
    std::ostringstream out;
    std::ostringstream err;
    CommandResult result;
    result.exitCode = SabunCommand::run(args, out, err);
    result.out = out.str();
    result.err = err.str();
    return result;
}

CommandResult runBuilt(const std::vector<std::string>& args, const BuiltRun& how) {
    TempDir capture;
    const std::string outPath = capture.file("stdout");
    const std::string errPath = capture.file("stderr");
    std::vector<std::string> words = {SABUN_COMMAND};
    words.insert(words.end(), args.begin(), args.end());
    // The pointers lead into the strings of `words`, so that vector must not change from here
    // until the child has executed the program.
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);

    // Another user may not reach the build folder (a checkout in a folder
    // only its owner may enter): that user runs a copy of the command in an
    // anonymous file, which no folder stands in front of.
    int program = -1;
    if (how.bAsUser) {
        program = ::memfd_create("sabun", MFD_CLOEXEC);
        const Bytes bytes = readAll(SABUN_COMMAND);
        size_t done = 0;
        while (program >= 0 && done < bytes.size()) {
            const ssize_t written = ::write(program, bytes.data() + done, bytes.size() - done);
            if (written <= 0) {
                break;
            }
            done += static_cast<size_t>(written);
        }
        if (program < 0 || bytes.empty() || done != bytes.size()) {
            if (program >= 0) {
                ::close(program);
            }
            return CommandResult{-1, "", "could not copy " SABUN_COMMAND " for the second user"};
        }
    }

    const pid_t pid = ::fork();
    // The child leaves only through exec or _exit, so it runs no destructors and flushes no
    // buffers copied from the parent. Status 125 means that the setup failed, 126 that the exec
    // did. The alarm stays set across the exec; its signal ends a hanging command without an exit
    // status, which the parent turns into -1.
    if (pid == 0) {
        ::alarm(20);
        // Both files are opened before the folder and the user change: a relative stdoutPath is
        // resolved against the test's own folder, and the later user need not be able to open
        // them. With stdoutPath set, nothing is created at outPath and result.out stays empty.
        const int out = how.stdoutPath.empty()
                            ? ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600)
                            : ::open(how.stdoutPath.c_str(), O_WRONLY);
        const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        if (out < 0 || err < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0) {
            ::_exit(125);
        }
        // The mounts are made private before the tmpfs goes on, since a new namespace can still
        // share mount events with the old one, and the tmpfs could then show up outside the child.
        if (!how.volume.empty() &&
            (::unshare(CLONE_NEWNS) != 0 ||
             ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
             ::mount("tmpfs", how.volume.c_str(), "tmpfs",
                     MS_NOSUID | MS_NODEV | (how.bReadOnly ? MS_RDONLY : 0), "size=4k") != 0)) {
            ::_exit(125);
        }
        if (!how.workingFolder.empty() && ::chdir(how.workingFolder.c_str()) != 0) {
            ::_exit(125);
        }
        // The groups go first and the uid last: once the uid is no longer root's, the process may
        // not change its groups any more.
        if (how.bAsUser &&
            (::setgroups(0, nullptr) != 0 || ::setresgid(how.gid, how.gid, how.gid) != 0 ||
             ::setresuid(how.uid, how.uid, how.uid) != 0)) {
            ::_exit(125);
        }
        if (program >= 0) {
            ::fexecve(program, argv.data(), environ);
        } else {
            ::execv(argv[0], argv.data());
        }
        ::_exit(126);
    }
    if (program >= 0) {
        ::close(program);
    }
    int status = 0;
    CommandResult result;
    result.exitCode = pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status)
                          ? WEXITSTATUS(status)
                          : -1;
    const Bytes out = exists(outPath) ? readAll(outPath) : Bytes();
    const Bytes err = exists(errPath) ? readAll(errPath) : Bytes();
    result.out.assign(out.begin(), out.end());
    result.err.assign(err.begin(), err.end());
    return result;
}

Bytes applyInMemory(const std::string& installed, const std::string& sabun, int32_t& result) {
    OpenTypeManager manager;
    result = manager.loadInstalledFont(installed, nullptr, nullptr, 1, 0);
    if (result != kUpdateOK) {
        return {};
    }
    Bytes image;
    uint32_t length = 0;
    result = manager.assembleFontImage(installed, sabun, nullptr, nullptr, 1, 0, image, length);
    image.resize(length);
    return image;
}

std::string compareRevised(const Bytes& revised, const Bytes& newer) {
    std::ostringstream why;
    if (revised.size() != newer.size()) {
        why << "length " << revised.size() << " != " << newer.size() << "; ";
        return why.str();
    }
    if (!std::equal(revised.begin(), revised.begin() + 12, newer.begin())) {
        why << "sfnt header differs; ";
    }
    const std::vector<_TableList> newEntries = directory(newer);
    const std::vector<_TableList> revisedEntries = directory(revised);
    if (newEntries.size() != get16(newer, 4) || revisedEntries.size() != newEntries.size()) {
        why << "table directory runs past the end; ";
        return why.str();
    }
    for (size_t i = 0; i < newEntries.size(); ++i) {
        const std::string tag = tagOf(newEntries[i]);
        const uint32_t offset = newEntries[i].offset;
        const uint32_t length = newEntries[i].length;
        // Once tag, offset and length agree, one range cuts the table out of both fonts. An entry
        // that differs is named and skipped, and the later ones are still compared.
        if (tagOf(revisedEntries[i]) != tag || revisedEntries[i].offset != offset ||
            revisedEntries[i].length != length) {
            why << "directory entry " << i << " differs; ";
            continue;
        }
        Bytes a(revised.begin() + offset, revised.begin() + offset + length);
        Bytes b(newer.begin() + offset, newer.begin() + offset + length);
        if (tag == "head") {
            // The head checksum counts checkSumAdjustment as 0.
            std::memset(a.data() + 8, 0, 4);
            std::memset(b.data() + 8, 0, 4);
        }
        // The sum is taken before the serial slots are masked below, because the directory entry
        // counts the serial number that is really in the font.
        if (checksum(a.data(), a.size()) != revisedEntries[i].checksum) {
            why << tag << " checksum wrong; ";
        }
        if (tag == "name") {
            a = withoutSerials(a);
            b = withoutSerials(b);
        }
        if (a != b) {
            why << tag << " differs; ";
        }
    }
    // checkSumAdjustment is 0xB1B0AFBA minus the font's sum with that field at 0, so with the
    // field filled in the whole font sums to the constant, modulo 2^32. The clearing above touched
    // copies only, so `revised` still holds its field.
    if (checksum(revised.data(), revised.size()) != 0xB1B0AFBA) {
        why << "whole-font sum wrong; ";
    }
    return why.str();
}

}  // namespace tooltest
