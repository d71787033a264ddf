// A machine for tokiwaza-revise inside a temporary folder: the program's
// folder with its host folder of sabun files, a volume folder for installed
// fonts and a temporary folder. The installed fonts are the older fixtures
// under names built from `stem`, and the sabun files carry the same stem,
// so a real search over the whole machine only ever finds the fonts of
// this machine.
#pragma once

#include <string>

#include "tests/support/TestFiles.h"

class ReviseMachine {
  public:
    // `stem`, e.g. "K-FNT-ReviseTest123": fonts are named STEM-R.otf and so on.
    explicit ReviseMachine(std::string stem);

    std::string root() const { return m_dir.path(); }
    std::string appFolder() const { return m_dir / "app"; }
    std::string program() const { return m_dir / "app/tokiwaza-revise"; }
    std::string hostFolder() const { return m_dir / "app/host"; }
    std::string volume() const { return m_dir / "vol"; }
    std::string temporaryFolder() const { return m_dir / "tmp"; }

    // The file name of the installed font of a style ('R', 'M', 'B').
    std::string fontFile(char style) const;
    // The sabun file of a style, made from the older and newer fixture.
    void addSabunFile(char style);
    // A sabun file that passes the catalogue's header check and fails to load.
    void addBrokenSabunFile(char style);
    // Copies the older fixture of `style` under its installed name into
    // `folder` below the volume; returns the full path.
    std::string installFont(char style, const std::string& folder = "Fonts");
    // The sabun files and fonts of all three styles; with `bSabun` false
    // only the fonts.
    void installAll(bool bSabun = true);

    static std::string fixtureName(char style, bool bNewer);

  private:
    std::string m_stem;
    TempDir m_dir;
};
