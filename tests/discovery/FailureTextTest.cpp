// A failure's cause in words, in English and in Japanese: what could not be
// done, on what, and why (the system's error, or the engine's reason with
// the object it names), and that an administrator is needed when the system
// refused a user.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "discovery/FailureText.h"
#include "engine/OpenTypeManager.h"
#include "engine/OpenTypeTypes.h"
#include "engine/TableDigest.h"
#include "engine/TableLayout.h"
#include "sabun/MakeSabunData.h"

namespace {

using L = FailureText::Language;

// Builds a failure with no object: entry, tag and instruction keep whatever defaults Failure gives
// them. Cases whose sentence must name a table or a record wrap the result in withObject.
Failure failureOf(int32_t result, UpdateStep step, Cause cause) {
    Failure failure;
    failure.result = result;
    failure.step = step;
    failure.cause = cause;
    return failure;
}

// Takes the failure by value and returns the changed copy, so it nests around failureOf in one
// expression. Layout, assembly and sabun failures pass -1 as the entry and a damaged font leaves
// the instruction at -1; neither sentence then shows that number.
Failure withObject(Failure failure, int32_t entry, std::string tag, int32_t instruction = -1) {
    failure.entry = entry;
    failure.tag = std::move(tag);
    failure.instruction = instruction;
    return failure;
}

// The step decides which path the sentence shows, though every row passes the same font and
// temporary folder. Stage tells the font's folder, ReadSabun its bare file name, WriteTemporary
// the temporary folder, and OpenFont the whole path.
TEST(FailureText, ACauseNamesTheStepWhatItWasDoneOnAndWhy) {
    const std::string font = "/usr/share/fonts/k/K.otf";
    // Expected after the cause only when the user is not an administrator and was refused. The
    // ENOSPC and EROFS rows lack it, and so does a refused link.
    const std::string admin =
        "; an administrator is needed: run sudo tokiwaza-revise, or use the wizard, which asks "
        "through polkit";
    using S = UpdateStep;
    // A cause with neither a system error nor an engine reason. What is said then depends on the
    // rest of the failure: result 10 without a step becomes a refusal to replace the font, while
    // result 7 without a step gives an empty string.
    const Cause none;
    const struct {
        Failure failure;
        // Whether the user already has administrator rights. The same EACCES at Stage stands in
        // the table with both values, so the advice is shown to depend on this flag and not on the
        // error alone.
        bool bAdministrator;
        L language;
        // The whole text, punctuation included. The escapes in the Japanese rows are full-width
        // brackets, which take the place of the colon that introduces the reason in English.
        std::string sentence;
    } cases[] = {
        {failureOf(10, S::Stage, Cause::system(ENOSPC, "write")), true, L::English,
         "cannot copy the new font into /usr/share/fonts/k: No space left on device"},
        {failureOf(10, S::Stage, Cause::system(EACCES, "openat")), false, L::English,
         "cannot copy the new font into /usr/share/fonts/k: Permission denied" + admin},
        {failureOf(10, S::Stage, Cause::system(EACCES, "openat")), true, L::English,
         "cannot copy the new font into /usr/share/fonts/k: Permission denied"},
        // Refused by the may-delete test, before any call failed; whether it
        // is told as a refusal of the job's own or with no cause at all.
        {failureOf(10, S::None, none), false, L::English,
         "this user may not replace " + font + admin},
        {failureOf(10, S::Replace, Cause::refused(EACCES, "may-delete")), false, L::English,
         "this user may not replace " + font + admin},
        {failureOf(8, S::SetAttributes, Cause::system(EROFS, "fsetxattr")), true, L::English,
         "cannot give the new font the attributes of " + font + ": Read-only file system"},
        {failureOf(2, S::OpenFont, Cause::system(EINVAL, "openat")), true, L::English,
         "cannot open " + font + ": not a regular file"},
        {failureOf(2, S::OpenFont, Cause::system(EISDIR, "openat")), true, L::English,
         "cannot open " + font + ": Is a directory"},
        {failureOf(8, S::WriteTemporary, Cause::system(EEXIST, "openat")), true, L::English,
         "cannot write the new font into the temporary folder /tmp/t: File exists"},
        {failureOf(7, S::ReadSabun, none), true, L::English, "cannot read the sabun file for K.otf"},
        // A refused link says why itself; it needs no administrator.
        {failureOf(2, S::FollowLink, Cause::refused(EACCES, "open")), false, L::English,
         "will not follow the link to " + font +
             ": it belongs to another user, or leads where the search does not go"},
        {failureOf(10, S::Stage, Cause::system(ENOSPC, "write")), true, L::Japanese,
         "新しいフォントを/usr/share/fonts/kにコピーできません\uFF08ボリュームに空き領域がありません\uFF09"},
        {failureOf(10, S::Stage, Cause::system(EACCES, "openat")), false, L::Japanese,
         "新しいフォントを/usr/share/fonts/kにコピーできません\uFF08アクセス権がありません\uFF09。"
         "管理者の権限が必要です。sudo tokiwaza-revise で実行するか、polkit で認証を求めるウィザードを"
         "使ってください"},
        {failureOf(7, S::None, none), true, L::English, ""},
    };
    for (const auto& c : cases) {
        // EINVAL at OpenFont must read "not a regular file" and not the system's own words for
        // that error, whereas EISDIR and the other errors keep the system's wording.
        EXPECT_EQ(FailureText(c.language).cause(c.failure, font, "/tmp/t", c.bAdministrator),
                  c.sentence);
    }
}

// The failures are named before the table because two of them, damaged and digest, are told in
// both languages.
TEST(FailureText, TheEnginesReasonSaysWhatItIsAndNamesItsObject) {
    const std::string font = "/f/K.otf";
    using S = UpdateStep;
    // Entry 2 and the tag both reach the sentence, as "directory entry 2 ('GPOS')".
    const Failure damaged = withObject(
        failureOf(2, S::ReadFont,
                  Cause::reason(CauseKind::kFontLoad, OpenTypeManager::LoadReason::kTableChecksum)),
        2, "GPOS");
    // No object is attached, so the sentence must end with the reason and add no colon after it.
    const Failure digest = failureOf(
        2, S::Assemble, Cause::reason(CauseKind::kDigest, TableDigest::Result::kMismatch));
    // The instruction number 4 is given but must not be told: for a layout fault the sentence
    // names just the table, 'GSUB'.
    const Failure layout = withObject(
        failureOf(2, S::Assemble,
                  Cause::reason(CauseKind::kLayout, TableLayout::Fault::kTableOverlap)),
        -1, "GSUB", 4);
    // Instruction 1 is told as "record 1". The tag keeps its trailing space, since a table tag is
    // four bytes long.
    const Failure assembly = withObject(
        failureOf(2, S::Assemble, Cause::reason(CauseKind::kAssembly, 0)), -1, "CFF ", 1);
    const Failure sabun = withObject(
        failureOf(7, S::ReadSabun,
                  Cause::reason(CauseKind::kSabunLoad, MakeSabunData::Reason::kBlockOutside)),
        -1, "CFF ", 3);
    // A font that cannot be read at all says so in its step.
    const Failure unreadable = failureOf(
        2, S::ReadFont, Cause::reason(CauseKind::kFontLoad, OpenTypeManager::LoadReason::kUnreadable));
    const struct {
        // Refers to the failures declared above, which live until the test ends, so the loop reads
        // them without copies.
        const Failure& failure;
        L language;
        std::string sentence;
    } cases[] = {
        {damaged, L::English,
         "cannot revise /f/K.otf: a table's checksum is wrong (the font is damaged): directory "
         "entry 2 ('GPOS')"},
        {damaged, L::Japanese,
         "/f/K.otfを改訂できません\uFF08テーブルのチェックサムが違います\uFF08フォントが壊れています"
         "\uFF09\uFF1Aディレクトリの項目 2\uFF08'GPOS'\uFF09\uFF09"},
        {digest, L::English,
         "cannot build the new font for /f/K.otf: a rebuilt table does not match the digest file"},
        {digest, L::Japanese,
         "/f/K.otfの新しいフォントを作れません\uFF08作り直したテーブルがダイジェストファイルと一致しま"
         "せん\uFF09"},
        {layout, L::English,
         "cannot build the new font for /f/K.otf: the sabun file lays out a broken font: two tables "
         "share bytes: table 'GSUB'"},
        {assembly, L::English,
         "cannot build the new font for /f/K.otf: a sabun instruction does not fit the installed "
         "font: record 1 ('CFF ')"},
        {sabun, L::English,
         "cannot read the sabun file for K.otf: an instruction block runs past the end of the "
         "file: record 3 ('CFF ')"},
        {unreadable, L::English, "cannot read /f/K.otf"},
    };
    for (const auto& c : cases) {
        // With administrator set to true no advice can follow the reason, so the sentences
        // compared hold the engine's part alone.
        EXPECT_EQ(FailureText(c.language).cause(c.failure, font, "/tmp", true), c.sentence);
    }
}

// cannot() needs no Failure: the access, the path and the cause are enough to make the sentence.
TEST(FailureText, AFilesCauseForTheMakersTool) {
    const FailureText english(L::English);
    using A = FailureText::Access;
    EXPECT_EQ(english.cannot(A::Write, "/x/y.otf", Cause::system(ENOSPC, "write")),
              "cannot write /x/y.otf: No space left on device");
    // EINVAL is reworded here too, though the call that failed is fstatat and not openat.
    EXPECT_EQ(english.cannot(A::Read, "/x/p", Cause::system(EINVAL, "fstatat")),
              "cannot read /x/p: not a regular file");
    // Error 0 means there is no reason to give, so the colon goes as well.
    EXPECT_EQ(english.cannot(A::Read, "/x/p", Cause::system(0, "")), "cannot read /x/p");
    // The length 4 is needed because the zero byte would otherwise end the string after "a".
    // Printable bytes stay as they are; the others become a backslash, x and two upper-case hex
    // digits, so 0x7F gives \x7F.
    EXPECT_EQ(FailureText::tagText(std::string("a\0\x7f\xff", 4)), "a\\x00\\x7F\\xFF");
}

}  // namespace
