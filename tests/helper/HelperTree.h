// A helper of the test's own: a copy of tokiwaza-revise in a temporary
// folder with its host folder beside it, holding sabun files for the three
// fixture fonts under a stem no other test uses (K-FNT-HelperTest<pid>x<n>),
// and the older fixtures installed under those target names in fonts/. The
// helper's own search walks every local volume; with that stem its catalogue
// matches only this tree's fonts, and nobody else's catalogue matches them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/TestFiles.h"

class HelperTree {
  public:
    using Bytes = std::vector<uint8_t>;
    static const std::vector<std::string> kWeights;

    HelperTree();

    const std::string& root() const { return m_dir.path(); }
    // The command that starts the helper directly (no pkexec).
    std::vector<std::string> command() const;
    // The target name of a weight's font, and its installed path.
    std::string targetName(const std::string& weight) const;
    std::string fontPath(const std::string& weight) const;
    std::vector<std::string> fontPaths() const;

    // The font of a weight before and after its revision.
    Bytes oldBytes(const std::string& weight) const;
    const Bytes& newBytes(const std::string& weight);
    // Whether the file holds exactly the old font / the revised one.
    bool isOld(const std::string& path, const std::string& weight) const;
    bool isNew(const std::string& path, const std::string& weight);

  private:
    TempDir m_dir{TempDir::Place::SearchedVolume};  // the helper's search must find its fonts
    std::string m_stem;
    std::vector<Bytes> m_newBytes;
};
