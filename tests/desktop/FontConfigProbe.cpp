/*
 * Writes a fontconfig configuration to a file, loads it into a private FcConfig, and answers
 * questions about folder caches with it. If loading fails, m_config stays null, so isLoaded() has
 * to be checked before makeCache and cachedRevision are used. Those two share the cache folder
 * named in the file, while revisionOf reads a font directly and needs no configuration.
 */
#include "tests/desktop/FontConfigProbe.h"

#include "tests/support/TestFiles.h"

namespace {

const FcChar8* name(const std::string& path) {
    return reinterpret_cast<const FcChar8*>(path.c_str());
}

}  // namespace

FontConfigProbe::FontConfigProbe(const std::string& file, const std::vector<std::string>& folders,
                                 const std::string& cache)
    : m_file(file) {
    std::string dirs;
    for (const std::string& folder : folders) {
        dirs += "<dir>" + folder + "</dir>";
    }
    testfiles::writeText(file,
                         "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n"
                         "<fontconfig>" +
                             dirs + "<cachedir>" + cache + "</cachedir></fontconfig>\n");
    m_config = FcConfigCreate();
    if (m_config != nullptr && !FcConfigParseAndLoad(m_config, name(file), FcTrue)) {
        FcConfigDestroy(m_config);
        m_config = nullptr;
    }
}

FontConfigProbe::~FontConfigProbe() {
    if (m_config != nullptr) {
        FcConfigDestroy(m_config);
    }
}

bool FontConfigProbe::makeCache(const std::string& folder) const {
    // FcTrue forces a rescan of the folder even when a valid cache exists.
    FcCache* made = FcDirCacheRead(name(folder), FcTrue, m_config);
    if (made == nullptr) {
        return false;
    }
    FcDirCacheUnload(made);
    return true;
}

int FontConfigProbe::cachedRevision(const std::string& folder, const std::string& path) const {
    // Loading never scans: a cache that is missing or out of date gives null, hence -1.
    FcCache* cache = FcDirCacheLoad(name(folder), m_config, nullptr);
    if (cache == nullptr) {
        return -1;
    }
    FcFontSet* set = FcCacheCopySet(cache);
    int revision = -2;
    for (int i = 0; set != nullptr && i < set->nfont; ++i) {
        FcChar8* file = nullptr;
        // The path must match byte for byte. The string belongs to the pattern and must not be
        // freed.
        if (FcPatternGetString(set->fonts[i], FC_FILE, 0, &file) == FcResultMatch &&
            path == reinterpret_cast<const char*>(file)) {
            FcPatternGetInteger(set->fonts[i], FC_FONTVERSION, 0, &revision);
        }
    }
    FcFontSetDestroy(set);
    FcDirCacheUnload(cache);
    return revision;
}

int FontConfigProbe::revisionOf(const std::string& path) {
    int count = 0;
    FcPattern* pattern = FcFreeTypeQuery(name(path), 0, nullptr, &count);
    int revision = -1;
    if (pattern != nullptr) {
        // A font without this property leaves revision at -1.
        FcPatternGetInteger(pattern, FC_FONTVERSION, 0, &revision);
        FcPatternDestroy(pattern);
    }
    return revision;
}
