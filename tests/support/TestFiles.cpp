/*
 * Gives tests their fixture files, small file-system steps and child processes. Reads and writes
 * go through whole byte vectors: copyFixture resolves the name with fixturePath, loads it with
 * readBytes and stores it with writeBytes. Setup steps such as writeBytes and makeSymlink throw on
 * failure, while the queries and the process helpers report it in their result. Code that must run
 * as someone else takes the User from secondUser and hands it to asUser, which drops root in a
 * forked child so the test process keeps its own identity.
 */
#include "tests/support/TestFiles.h"

#include <grp.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace fs = std::filesystem;

namespace testfiles {

std::string fixturePath(const std::string& name) {
    const char* copy = std::getenv(kFixtureCopy);
    // A variable set to the empty string counts as unset.
    return std::string(copy != nullptr && *copy != '\0' ? copy : TOKIWAZA_FIXTURES_DIR) + "/" +
           name;
}

bool copyFixtures(const std::string& folder) {
    std::error_code error;
    fs::create_directories(folder, error);
    // The mode is set outright because the umask may have narrowed what create_directories made.
    if (error || ::chmod(folder.c_str(), 0755) != 0) {
        return false;
    }
    for (const fs::directory_entry& entry : fs::directory_iterator(TOKIWAZA_FIXTURES_DIR, error)) {
        if (!entry.is_regular_file()) {
            continue;
        }
        const std::string copy = folder + "/" + entry.path().filename().string();
        if (!fs::copy_file(entry.path(), copy, fs::copy_options::overwrite_existing, error) ||
            ::chmod(copy.c_str(), 0644) != 0) {
            return false;
        }
    }
    // A fixtures folder that cannot be opened gives an empty loop, so only this check turns that
    // into false.
    return !error;
}

std::vector<uint8_t> readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return {};
    }
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in),
                                std::istreambuf_iterator<char>());
}

void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    const fs::path parent = fs::path(path).parent_path();
    if (!parent.empty()) {
        fs::create_directories(parent);
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        throw std::runtime_error("cannot write " + path);
    }
}

void writeText(const std::string& path, const std::string& text) {
    writeBytes(path, std::vector<uint8_t>(text.begin(), text.end()));
}

void copyFixture(const std::string& name, const std::string& destination) {
    const std::vector<uint8_t> bytes = readBytes(fixturePath(name));
    // readBytes returns an empty vector for an unreadable file too, so an empty fixture also
    // counts as missing.
    if (bytes.empty()) {
        throw std::runtime_error("missing fixture " + name);
    }
    writeBytes(destination, bytes);
}

void makeFolders(const std::string& path) {
    fs::create_directories(path);
}

void makeSymlink(const std::string& target, const std::string& link) {
    fs::create_symlink(target, link);
}

void makeHardLink(const std::string& existing, const std::string& link) {
    fs::create_hard_link(existing, link);
}

bool exists(const std::string& path) {
    struct stat st {};
    // lstat does not follow links, so a dangling symbolic link exists here.
    return ::lstat(path.c_str(), &st) == 0;
}

std::vector<std::string> listNames(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code error;
    // A missing folder gives an empty list; an error midway ends the loop and keeps the names read
    // so far.
    for (auto it = fs::directory_iterator(folder, error); !error && it != fs::directory_iterator();
         it.increment(error)) {
        names.push_back(it->path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A body that overruns is killed by SIGALRM, so WIFEXITED is false and the result is -1. Only the
// low 8 bits of the body's value come back: 256 reads as 0, and -1 as 255.
int inChildWithin(unsigned seconds, const std::function<int()>& body) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::alarm(seconds);
        ::_exit(body());
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
}

std::optional<User> secondUser(const std::string& name) {
    if (::geteuid() != 0) {
        return std::nullopt;
    }
    if (::getpwnam(name.c_str()) == nullptr) {
        // Another test may create it at the same moment: look again after.
        const std::string command =
            "useradd --system --no-create-home --shell /usr/sbin/nologin " + name +
            " >/dev/null 2>&1";
        // Its status tells nothing the look below does not.
        const int status = std::system(command.c_str());
        (void)status;
    }
    const struct passwd* entry = ::getpwnam(name.c_str());
    if (entry == nullptr) {
        return std::nullopt;
    }
    return User{entry->pw_uid, entry->pw_gid};
}

bool asUser(const User& user, const std::function<bool()>& body) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Groups go first and the user ID last, since changing groups needs the root rights that
        // setresuid gives up.
        if (::setgroups(0, nullptr) != 0 || ::setresgid(user.gid, user.gid, user.gid) != 0 ||
            ::setresuid(user.uid, user.uid, user.uid) != 0) {
            ::_exit(2);
        }
        ::_exit(body() ? 0 : 1);
    }
    int status = 0;
    return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

}  // namespace testfiles
