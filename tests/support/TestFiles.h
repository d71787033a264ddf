// Files and folders for tests: a temporary folder that removes itself, the
// fixture fonts, and small helpers to build trees in it. A fixture copied
// under the name of an installed target only ever lands in such a folder.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/TempDir.h"

namespace testfiles {

// Full path of a file in tests/fixtures, or in the copy of them that the
// variable kFixtureCopy names: a test that runs its own program again as
// another user, who may not reach the checkout (a folder only its owner may
// enter), hands that program a copy of the fixtures made with copyFixtures.
inline constexpr const char* kFixtureCopy = "TOKIWAZA_TEST_FIXTURE_COPY";
std::string fixturePath(const std::string& name);
// Copies every fixture into `folder` (made, and with the copies readable by
// anyone); false when one could not be copied.
bool copyFixtures(const std::string& folder);
// The bytes of a fixture, of any file; empty when it cannot be read.
std::vector<uint8_t> readBytes(const std::string& path);
// Writes (replacing) a file, making its folders first.
void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes);
void writeText(const std::string& path, const std::string& text);
// Copies a fixture to `destination`, making its folders first.
void copyFixture(const std::string& name, const std::string& destination);
void makeFolders(const std::string& path);
void makeSymlink(const std::string& target, const std::string& link);
void makeHardLink(const std::string& existing, const std::string& link);
bool exists(const std::string& path);  // without following a final link
// Names in a folder, sorted; empty when it cannot be listed.
std::vector<std::string> listNames(const std::string& folder);

// Runs `body` in a child process under a watchdog: its exit code, or -1 when
// it did not finish within `seconds` (or died otherwise). A call that hangs
// then fails the test instead of the whole suite.
int inChildWithin(unsigned seconds, const std::function<int()>& body);

// A second, unprivileged user of the machine for tests that run as root
// (created with useradd when missing); nothing when the test does not run as
// root or the user cannot be had.
struct User {
    uid_t uid;
    gid_t gid;
};
std::optional<User> secondUser(const std::string& name);
// Runs `body` in a child process as `user`; true when it returned true.
bool asUser(const User& user, const std::function<bool()>& body);

}  // namespace testfiles
