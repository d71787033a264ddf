/*
 * Builds on disk the folders, sabun files and installed fonts that a revise test runs against. The
 * constructor makes the folders, and the add and install methods then fill them from the fixtures.
 * The stem joins the two sides: style R gives STEM-R.dat in the host folder and STEM-R.otf in the
 * volume.
 */
#include "tests/revise/ReviseMachine.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "tools/sabun/SabunWriter.h"

ReviseMachine::ReviseMachine(std::string stem) : m_stem(std::move(stem)) {
    testfiles::makeFolders(hostFolder());
    testfiles::makeFolders(volume());
    testfiles::makeFolders(temporaryFolder());
}

// For example, ('M', true) gives "TokiwazaPro-M-1.100.otf" and ('M', false) gives
// "TokiwazaPro-M-1.000.otf".
std::string ReviseMachine::fixtureName(char style, bool bNewer) {
    return std::string("TokiwazaPro-") + style + (bNewer ? "-1.100.otf" : "-1.000.otf");
}

std::string ReviseMachine::fontFile(char style) const {
    return m_stem + "-" + style + ".otf";
}

void ReviseMachine::addSabunFile(char style) {
    std::string error;
    // A failed ASSERT_TRUE returns from this method only, so installAll still goes on to copy the
    // font.
    ASSERT_TRUE(SabunWriter::writeWholeTables(
        testfiles::fixturePath(fixtureName(style, false)),
        testfiles::fixturePath(fixtureName(style, true)),
        hostFolder() + "/" + m_stem + "-" + style + ".dat", error))
        << error;
}

void ReviseMachine::addBrokenSabunFile(char style) {
    std::vector<uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(SabunWriter::makeWholeTablesFromFiles(
        testfiles::fixturePath(fixtureName(style, false)),
        testfiles::fixturePath(fixtureName(style, true)), bytes, error))
        << error;
    // The header and part of the first record: the records are cut off.
    bytes.resize(60);
    // Takes the same name as in addSabunFile, so a style has either a whole file or a cut-off one.
    testfiles::writeBytes(hostFolder() + "/" + m_stem + "-" + style + ".dat", bytes);
}

std::string ReviseMachine::installFont(char style, const std::string& folder) {
    const std::string path = volume() + "/" + folder + "/" + fontFile(style);
    testfiles::copyFixture(fixtureName(style, false), path);
    return path;
}

void ReviseMachine::installAll(bool bSabun) {
    for (char style : {'R', 'M', 'B'}) {
        if (bSabun) {
            addSabunFile(style);
        }
        installFont(style);
    }
}
