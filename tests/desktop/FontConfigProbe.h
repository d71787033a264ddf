// fontconfig as the tests see it: a configuration of their own (font
// folders and a cache folder, written to a file that the programs under
// test are pointed at with FONTCONFIG_FILE), and what its cache of a folder
// says of a font in it.
#pragma once

#include <fontconfig/fontconfig.h>

#include <string>
#include <vector>

class FontConfigProbe {
  public:
    // Writes `file` listing `folders` and the cache folder `cache`, and
    // loads it.
    FontConfigProbe(const std::string& file, const std::vector<std::string>& folders,
                    const std::string& cache);
    ~FontConfigProbe();
    FontConfigProbe(const FontConfigProbe&) = delete;
    FontConfigProbe& operator=(const FontConfigProbe&) = delete;

    bool isLoaded() const { return m_config != nullptr; }
    const std::string& file() const { return m_file; }

    // Writes the folder's cache as any application would.
    bool makeCache(const std::string& folder) const;
    // The revision that the folder's current cache holds for the font at
    // `path`; -1 when the folder has no current cache, -2 when it holds no
    // such font.
    int cachedRevision(const std::string& folder, const std::string& path) const;
    // The revision fontconfig reads from the font file itself.
    static int revisionOf(const std::string& path);

  private:
    std::string m_file;
    FcConfig* m_config = nullptr;
};
