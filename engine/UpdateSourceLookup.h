// Where the update job finds the update source entry of an installed font.
// The catalogue that answers lives above the engine (the discovery
// controller); it installs a provider here, so that the engine never calls
// up into it.
#pragma once

#include <string>

#include "engine/OpenTypeTypes.h"

class UpdateSourceLookup {
  public:
    // The entry for the installed font at `path`, or nullptr.
    virtual const UpdateSourceEntry* getUpdateFontPath(const std::string& path) const = 0;

    // A function that returns the lookup of the run (creating it if need be).
    using Provider = UpdateSourceLookup* (*)();
    static void setProvider(Provider provider);
    // The provider's lookup; nullptr when none is installed.
    static const UpdateSourceLookup* current();

  protected:
    ~UpdateSourceLookup() = default;
};
