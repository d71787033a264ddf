// Text that goes out of tokiwaza-revise: JSON strings that stay valid JSON
// whatever bytes a name holds, and terminal lines that never carry a control
// character and never run wider than asked (a wrapped line would break the
// redraw of the progress lines).
#include <gtest/gtest.h>

#include <cerrno>
#include <sstream>
#include <string>

#include "tests/support/TestFiles.h"
#include "tools/revise/AuditRecord.h"
#include "tools/revise/CommandText.h"
#include "tools/revise/JsonLine.h"
#include "tools/revise/ReviseReport.h"
#include "tools/revise/TerminalText.h"

// Fixed inputs go through the text classes here and the results are compared exactly, so a changed
// space or escape fails a test. JsonLine and TerminalText work on raw bytes, one for JSON and one
// for a terminal. CommandText turns a failure code and its cause into a sentence, and ReviseReport
// puts such a sentence into a result line together with the cause it came from. The errno values
// are given by hand, so no system call has to fail first.
TEST(JsonLine, StringsAreEscapedAndAlwaysValidUtf8) {
    // In the malformed rows each bad byte becomes one U+FFFD of its own: the cut-off pair e3 83
    // gives two and the surrogate ed a0 80 gives three. The well-formed four-byte sequence passes
    // unchanged. The row with a NUL passes its length, 7, because a string built from the bare
    // literal would end at the NUL.
    const struct {
        std::string in;
        std::string out;
    } cases[] = {
        {"plain/K-FNT.otf", "\"plain/K-FNT.otf\""},
        {"a\"b\\c", "\"a\\\"b\\\\c\""},
        {"line\nbreak\ttab\r", "\"line\\nbreak\\ttab\\r\""},
        {std::string("\x1b[2J\x7f\0x", 7), "\"\\u001b[2J\\u007f\\u0000x\""},
        {"フォント", "\"フォント\""},
        {"\xff\xfe", "\"\uFFFD\uFFFD\""},
        {"\xe3\x83", "\"\uFFFD\uFFFD\""},               // cut-off sequence
        {"\xc0\xaf", "\"\uFFFD\uFFFD\""},               // overlong '/'
        {"\xed\xa0\x80", "\"\uFFFD\uFFFD\uFFFD\""},     // a surrogate
        {"\xf4\x90\x80\x80", "\"\uFFFD\uFFFD\uFFFD\uFFFD\""},  // above U+10FFFF
        {"\xf0\x9f\x98\x80", "\"\xf0\x9f\x98\x80\""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(JsonLine::quoted(c.in), c.out) << c.in;
    }
    // Fields come out in the order they were added, numbers and booleans without quotes, and an
    // empty optional as null rather than as an empty string.
    EXPECT_EQ(JsonLine()
                  .add("type", "found")
                  .addNumber("index", -1)
                  .addBool("changed", false)
                  .add("font", std::optional<std::string>())
                  .text(),
              "{\"type\":\"found\",\"index\":-1,\"changed\":false,\"font\":null}");
}

TEST(TerminalText, ControlCharactersAreShownAndLinesFitTheirColumns) {
    // The two bytes c2 9b are one control character, U+009B, and give one question mark; the stray
    // ff gives one as well. The literal is split before the b because b is a hex digit and would
    // be read as part of \x9b.
    EXPECT_EQ(TerminalText::printable("a\x1b]0;t\x07\xc2\x9b" "b\xff\n"), "a?]0;t??b??");
    EXPECT_EQ(TerminalText::columns("abc"), 3u);
    // Width is counted in columns, not bytes or characters: four wide characters of three bytes
    // each take 8.
    EXPECT_EQ(TerminalText::columns("フォント"), 8u);
    EXPECT_EQ(TerminalText::columns("e\u0301"), 1u);  // a combining accent takes none

    // The three dots count towards the limit. At 12 columns, 9 are left for text: the last 9 with
    // keepEnd, the first 9 without. At 10 columns, 7 are left, which hold three wide characters,
    // so the line ends at 9. A limit of 2 has no room for the dots, and the text is just cut.
    const struct {
        std::string in;
        size_t limit;
        bool keepEnd;
        std::string out;
    } cases[] = {
        {"/usr/share/fonts/K-FNT.otf", 40, true, "/usr/share/fonts/K-FNT.otf"},
        {"/usr/share/fonts/K-FNT.otf", 12, true, "...K-FNT.otf"},
        {"/usr/share/fonts/K-FNT.otf", 12, false, "/usr/shar..."},
        // A wide character that does not fit is left out whole.
        {"フォントを読み込んでいます", 10, false, "フォン..."},
        {"abフォント", 8, true, "...ント"},
        {"abcdef", 2, false, "ab"},
    };
    for (const auto& c : cases) {
        const std::string fitted = TerminalText::fitted(c.in, c.limit, c.keepEnd);
        EXPECT_EQ(fitted, c.out) << c.in << " " << c.limit;
        // The width may fall short of the limit, since half a wide character cannot be shown, but
        // it may not pass it.
        EXPECT_LE(TerminalText::columns(fitted), c.limit) << c.in;
    }
}

TEST(ReviseReport, AFailedResultCarriesItsCauseInFieldsOfItsOwn) {
    std::ostringstream out;
    const CommandText english(CommandText::Language::English);
    ReviseReport report(out, ReviseReport::Format::Json, english, nullptr);
    Failure failure;
    failure.result = 10;
    failure.step = UpdateStep::Stage;
    failure.cause = Cause::system(ENOSPC, "write");
    report.fontFailed(0, "/f/K.otf", 10,
                      {failure, english.failureText().cause(failure, "/f/K.otf", "/tmp", true)});
    EXPECT_EQ(out.str(),
              "{\"type\":\"result\",\"schema\":1,\"index\":0,\"path\":\"/f/K.otf\","
              "\"status\":\"failed\",\"code\":10,\"message\":\"Cannot make the new font file "
              "(K.otf).\",\"cause\":\"cannot copy the new font into /f: No space left on device\","
              "\"step\":\"stage\",\"error\":\"ENOSPC\",\"errorText\":\"No space left on device\"}\n");
}

TEST(CommandText, TheLocaleChoosesTheLanguage) {
    using L = CommandText::Language;
    // LC_ALL comes before LC_MESSAGES, and that before LANG; an empty value counts as unset, so
    // the fourth row falls through to LC_MESSAGES. The language must be ja as a whole, which
    // jam_XX is not, and the character set after the dot plays no part.
    const struct {
        const char* all;
        const char* messages;
        const char* lang;
        L language;
    } cases[] = {
        {nullptr, nullptr, "ja_JP.UTF-8", L::Japanese},
        {nullptr, nullptr, "ja", L::Japanese},
        {"C", nullptr, "ja_JP.UTF-8", L::English},  // LC_ALL wins
        {"", "ja_JP.eucJP", "en_US.UTF-8", L::Japanese},
        {nullptr, nullptr, "POSIX", L::English},
        {nullptr, nullptr, "jam_XX", L::English},
        {nullptr, nullptr, nullptr, L::English},
    };
    for (const auto& c : cases) {
        // Streaming a null char pointer is undefined, hence the substitute text.
        EXPECT_EQ(CommandText::fromLocale(c.all, c.messages, c.lang), c.language)
            << (c.lang != nullptr ? c.lang : "(none)");
    }
}

// After the revision the record reads the font where the run left it: a
// font that was no link is not read through one swapped in at its name or
// on the way to it; a font that was a link is read where it leads.
TEST(AuditRecord, AfterTheRunAFontIsNotReadThroughALinkSwappedIn) {
    TempDir dir;
    testfiles::copyFixture("TokiwazaPro-R-1.100.otf", dir / "fonts/Font.otf");
    testfiles::copyFixture("TokiwazaPro-R-1.000.otf", dir / "secret/Font.otf");
    testfiles::makeSymlink(dir / "secret/Font.otf", dir / "fonts/Link.otf");
    testfiles::makeSymlink(dir / "secret", dir / "swapped");
    EXPECT_EQ(AuditRecord::revisionOf(dir / "fonts/Font.otf", false), "1.100");
    EXPECT_TRUE(AuditRecord::sha256Of(dir / "fonts/Font.otf", false).has_value());
    for (const char* path : {"fonts/Link.otf", "swapped/Font.otf"}) {
        EXPECT_EQ(AuditRecord::revisionOf(dir / path, false), std::nullopt) << path;
        EXPECT_EQ(AuditRecord::sha256Of(dir / path, false), std::nullopt) << path;
    }
    EXPECT_EQ(AuditRecord::revisionOf(dir / "fonts/Link.otf", true), "1.000");
}
