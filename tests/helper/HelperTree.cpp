/*
 * Sets up a temporary folder in which the real helper program can revise three old fonts, and
 * judges afterwards whether a font holds the old or the revised bytes. The constructor lays out
 * the program, its difference data and the fonts; names and paths are then derived from the folder
 * and a stem unique to the tree. Old bytes come straight from the fixtures. Revised bytes come
 * from an update run made in this process on copies, at the first request, and are kept for the
 * tree's life. That run swaps the current platform for a while, so it should not overlap other
 * work that depends on it.
 */
#include "tests/helper/HelperTree.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <stdexcept>

#include "discovery/FontCheckCtrl.h"
#include "discovery/UpdateRun.h"
#include "tests/support/FakePlatform.h"
#include "tools/sabun/SabunWriter.h"

namespace fs = std::filesystem;

// The order matters: fontPaths() hands the fonts over in it, and newBytes() finds its results by
// the same index.
const std::vector<std::string> HelperTree::kWeights = {"R", "M", "B"};

namespace {

// Together with the process id this keeps the stems of trees apart, both within one process and
// between tests running at once. The second tree of process 4321 gets K-FNT-HelperTest4321x1.
std::atomic<int> gTreeCount{0};

std::string fixtureName(const std::string& weight, const char* revision) {
    return "TokiwazaPro-" + weight + "-" + revision + ".otf";
}

}  // namespace

HelperTree::HelperTree()
    : m_stem("K-FNT-HelperTest" + std::to_string(::getpid()) + "x" +
             std::to_string(gTreeCount.fetch_add(1))) {
    testfiles::makeFolders(m_dir / "bin/host");
    // The program is copied, not run where it was built, so that bin/host beside it is this tree's
    // own data folder.
    fs::copy_file(TOKIWAZA_REVISE_PATH, m_dir / "bin/tokiwaza-revise");
    ::chmod((m_dir / "bin/tokiwaza-revise").c_str(), 0755);
    for (const std::string& weight : kWeights) {
        std::string error;
        // The data file shares the font's name up to the extension: the stem with "-R.dat" serves
        // the stem with "-R.otf".
        if (!SabunWriter::writeWholeTables(testfiles::fixturePath(fixtureName(weight, "1.000")),
                                           testfiles::fixturePath(fixtureName(weight, "1.100")),
                                           m_dir / ("bin/host/" + m_stem + "-" + weight + ".dat"),
                                           error)) {
            throw std::runtime_error("sabun: " + error);
        }
        testfiles::copyFixture(fixtureName(weight, "1.000"), fontPath(weight));
        ::chmod(fontPath(weight).c_str(), 0644);
    }
}

std::vector<std::string> HelperTree::command() const {
    return {m_dir / "bin/tokiwaza-revise", "--serve"};
}

std::string HelperTree::targetName(const std::string& weight) const {
    return m_stem + "-" + weight + ".otf";
}

std::string HelperTree::fontPath(const std::string& weight) const {
    return m_dir / ("fonts/" + targetName(weight));
}

std::vector<std::string> HelperTree::fontPaths() const {
    std::vector<std::string> paths;
    for (const std::string& weight : kWeights) {
        paths.push_back(fontPath(weight));
    }
    return paths;
}

HelperTree::Bytes HelperTree::oldBytes(const std::string& weight) const {
    return testfiles::readBytes(testfiles::fixturePath(fixtureName(weight, "1.000")));
}

// Fills m_newBytes once, with all weights together. The reference stays valid as long as the tree.
// Throws if the reference run fails or the weight is unknown.
const HelperTree::Bytes& HelperTree::newBytes(const std::string& weight) {
    if (m_newBytes.empty()) {
        // The same run in this process, on copies, with this tree's host
        // folder.
        TempDir reference;
        std::vector<std::string> copies;
        for (const std::string& w : kWeights) {
            copies.push_back(reference / targetName(w));
            testfiles::copyFixture(fixtureName(w, "1.000"), copies.back());
        }
        testfiles::makeFolders(reference / "tmp");
        FakePlatform platform;
        platform.setApplicationPath(m_dir / "bin/tokiwaza-revise");
        platform.setTemporaryDirectory(reference / "tmp");
        ScopedPlatform scoped(platform);
        // Released before and after the run, so that it neither starts with state from another
        // platform nor leaves behind state tied to this temporary one.
        FontCheckCtrl::releaseFontCheckCtrl();
        const int32_t code = UpdateRun(copies).run(nullptr, nullptr);
        FontCheckCtrl::releaseFontCheckCtrl();
        if (code != kUpdateOK) {
            throw std::runtime_error("reference run failed: " + std::to_string(code));
        }
        for (const std::string& copy : copies) {
            m_newBytes.push_back(testfiles::readBytes(copy));
        }
    }
    for (size_t i = 0; i < kWeights.size(); ++i) {
        if (kWeights[i] == weight) {
            return m_newBytes[i];
        }
    }
    throw std::runtime_error("no weight " + weight);
}

// Compares whole files, so a font that is partly written is neither old nor new.
bool HelperTree::isOld(const std::string& path, const std::string& weight) const {
    return testfiles::readBytes(path) == oldBytes(weight);
}

bool HelperTree::isNew(const std::string& path, const std::string& weight) {
    return testfiles::readBytes(path) == newBytes(weight);
}
