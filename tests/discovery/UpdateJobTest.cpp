// The update job end to end on the fixture fonts, in temporary folders: a
// host folder beside a made-up application path, an installed font under its
// target name, and a temporary folder of the test's own.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <acl/libacl.h>
#include <sys/acl.h>
#include <sys/wait.h>
#include <sys/xattr.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <thread>

#include "base/ByteOrder.h"
#include "discovery/FontCheckCtrl.h"
#include "discovery/UpdateRun.h"
#include "engine/OpenTypeManager.h"
#include "engine/SfntView.h"
#include "engine/TableDigest.h"
#include "engine/TableLayout.h"
#include "platform/NetatalkMetadata.h"
#include "platform/RunLock.h"
#include "sabun/MakeSabunData.h"
#include "sabun/SabunTypes.h"
#include "tests/engine/ProgressRecorder.h"
#include "tests/support/FakePlatform.h"
#include "tests/support/TestBytes.h"
#include "tests/support/TestFiles.h"
#include "tests/support/Watchdog.h"
#include "tools/sabun/SabunCommand.h"
#include "tools/sabun/SabunWriter.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr int64_t kNow = 1700000000;
constexpr uint32_t kSfnt = 0x73666E74;
constexpr uint32_t kATMC = 0x41544D43;

std::string weightTarget(const std::string& weight) {
    return "K-FNT-TokiwazaPro-" + weight + ".otf";
}

// Changes the first name record with these ids, with the table checksums
// fitted; false when there is none.
bool patchNameRecord(Bytes& font, uint16_t platformID, uint16_t encodingID, uint16_t languageID,
                     uint16_t nameID, uint16_t newNameID, int copyStringOfNameID = -1) {
    SfntView::Entry entry;
    if (SfntView(font.data(), font.size()).findEntry("name", entry)) {
        uint8_t* table = font.data() + entry.table.offset;
        const SfntNameRecords names(table, font.size() - entry.table.offset);
        auto find = [&](uint16_t id) -> uint8_t* {
            for (auto r = names.begin(); r != names.end(); ++r) {
                if (r->platformID == platformID && r->encodingID == encodingID &&
                    r->languageID == languageID && r->nameID == id) {
                    return table + kNameHeaderSize + kNameRecordSize * r.index();
                }
            }
            return nullptr;
        };
        uint8_t* record = find(nameID);
        if (record == nullptr) {
            return false;
        }
        if (copyStringOfNameID >= 0) {
            const uint8_t* other = find(static_cast<uint16_t>(copyStringOfNameID));
            if (other == nullptr) {
                return false;
            }
            std::memcpy(record + offsetof(_NameRecordBytes, length),
                        other + offsetof(_NameRecordBytes, length), 4);  // length and offset
        }
        be::store16(record + offsetof(_NameRecordBytes, nameID), newNameID);
        // Changed on purpose: not a damaged font.
        testbytes::fixChecksums(font);
        return true;
    }
    return false;
}

class UpdateJobTest : public ::testing::Test {
  public:
    UpdateJobTest() : m_scoped(m_platform) {
        m_platform.setApplicationPath(m_dir / "app/tokiwaza-update");
        m_platform.setTemporaryDirectory(m_dir / "tmp");
        m_platform.setTime(kNow);
        m_platform.setRandomValues({7, 8, 9, 10, 11, 12});
        // The test's folder is the one volume the search walks: a link as
        // root is followed only to where the search goes.
        m_platform.setVolumes({FakePlatform::Volume{m_dir.path()}});
        resetCase();
    }
    ~UpdateJobTest() override { FontCheckCtrl::releaseFontCheckCtrl(); }

    // Empty font and temporary folders, the three sabun files, no failures,
    // and a fresh controller (it catalogues the host folder when first asked).
    void resetCase() {
        m_platform.clearFailures();
        m_platform.setRandomValues({7, 8, 9, 10, 11, 12});
        FontCheckCtrl::releaseFontCheckCtrl();
        for (const char* folder : {"tmp", "fonts", "app/host"}) {
            std::filesystem::remove_all(m_dir / folder);
            testfiles::makeFolders(m_dir / folder);
        }
        for (const char* weight : {"R", "M", "B"}) {
            std::string error;
            const std::string base = std::string("TokiwazaPro-") + weight;
            EXPECT_TRUE(SabunWriter::writeWholeTables(
                testfiles::fixturePath(base + "-1.000.otf"),
                testfiles::fixturePath(base + "-1.100.otf"),
                m_dir / ("app/host/K-FNT-TokiwazaPro-" + std::string(weight) + ".sabun"), error))
                << error;
        }
        m_installed.clear();
    }
    void writeUnloadableSabun() {
        Bytes header(45, 0);  // passes the quick check, too short for the loader
        std::memcpy(header.data(), "SBDF", 4);
        std::memcpy(header.data() + 4, "K-FNT Tokiwaza Pro R", 20);
        header[38] = 1;
        const std::string sabun = m_dir / "app/host/K-FNT-TokiwazaPro-R.sabun";
        std::filesystem::remove(sabun);
        testfiles::writeBytes(sabun, header);
    }

    // Puts the older revision in place under its target name.
    std::string install(const std::string& weight = "R", uint32_t permissions = 0644) {
        const std::string path = m_dir / ("fonts/" + weightTarget(weight));
        testfiles::copyFixture("TokiwazaPro-" + weight + "-1.000.otf", path);
        EXPECT_EQ(::chmod(path.c_str(), permissions), 0);
        m_installed[path] = testfiles::readBytes(path);
        return path;
    }
    // What `sabun apply` makes of the installed font.
    Bytes applied(const std::string& installed, const std::string& weight = "R") {
        TempDir out;
        std::ostringstream text;
        EXPECT_EQ(SabunCommand::apply(installed,
                                      m_dir / ("app/host/K-FNT-TokiwazaPro-" + weight + ".sabun"),
                                      out / "applied", text, text),
                  kUpdateOK)
            << text.str();
        return testfiles::readBytes(out / "applied");
    }
    int32_t update(const std::string& path, ProgressRecorder& progress, int32_t count = 1,
                   int32_t index = 0) {
        OpenTypeManager manager;
        return manager.updateOpenTypeDiff(path, ProgressRecorder::callback, &progress, count,
                                          index);
    }
    bool unchanged(const std::string& path) {
        return testfiles::readBytes(path) == m_installed[path];
    }
    std::vector<std::string> temporaryFiles() { return testfiles::listNames(m_dir / "tmp"); }
    std::vector<std::string> fontFolder() { return testfiles::listNames(m_dir / "fonts"); }
    std::string firstTemporary() const { return m_dir / ("tmp/" + std::to_string(kNow) + "7"); }

    TempDir m_dir;
    FakePlatform m_platform;
    ScopedPlatform m_scoped;
    std::map<std::string, Bytes> m_installed;
};

TEST_F(UpdateJobTest, RevisesTheInstalledFontInPlace) {
    struct Case {
        const char* weight;
        uint32_t permissions;
    };
    for (const Case& c : {Case{"R", 0644}, Case{"M", 0640}, Case{"B", 0444}}) {
        const std::string path = install(c.weight, c.permissions);
        const bool bRoot = ::geteuid() == 0;
        if (bRoot) {
            ASSERT_EQ(::chown(path.c_str(), 1234, 5678), 0);
        }
        const Bytes expected = applied(path, c.weight);
        ProgressRecorder progress;
        const size_t sleepsBefore = m_platform.sleeps().size();

        ASSERT_EQ(update(path, progress), kUpdateOK) << c.weight;
        EXPECT_EQ(testfiles::readBytes(path), expected);
        EXPECT_NE(testfiles::readBytes(path), m_installed[path]);

        uint32_t type = 0;
        uint32_t creator = 0;
        int64_t creation = 0;
        int64_t modification = 0;
        LinuxPlatform real;
        ASSERT_TRUE(real.readTypeCreator(path, type, creator));
        EXPECT_EQ(type, kSfnt);
        EXPECT_EQ(creator, kATMC);
        int64_t date = 0;
        ASSERT_TRUE(real.localDate(2010, 8, 1, 0, 0, 0, date));
        ASSERT_TRUE(real.readFileDates(path, creation, modification));
        EXPECT_EQ(creation, date);
        EXPECT_EQ(modification, date);
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_mtim.tv_sec, date);
        EXPECT_EQ(st.st_mode & 07777, c.permissions);
        if (bRoot) {
            EXPECT_EQ(st.st_uid, 1234u);
            EXPECT_EQ(st.st_gid, 5678u);
        }

        // Nothing left behind: no temporary, no staged file.
        EXPECT_TRUE(temporaryFiles().empty());
        const std::vector<std::string> folder = fontFolder();
        EXPECT_EQ(std::count(folder.begin(), folder.end(), weightTarget(c.weight)), 1);
        for (const std::string& name : folder) {
            EXPECT_EQ(name.rfind("K-FNT-", 0), 0u) << "left over: " << name;
        }

        EXPECT_EQ(progress.steps(), (std::vector<int32_t>{10, 20, 30, 40, 55, 65, 75, 90, 100}));
        const std::vector<double> sleeps = m_platform.sleeps();
        EXPECT_EQ(
            std::vector<double>(sleeps.begin() + static_cast<long>(sleepsBefore), sleeps.end()),
            (std::vector<double>{0.2, 0.1, 0.1, 0.1, 0.1}));
    }
}

TEST_F(UpdateJobTest, ProgressTextsAndTheOverallPercentOfThreeFonts) {
    const std::string paths[3] = {install("R"), install("M"), install("B")};
    std::vector<std::vector<int32_t>> overall;
    for (int32_t index = 0; index < 3; ++index) {
        ProgressRecorder progress;
        ASSERT_EQ(update(paths[index], progress, 3, index), kUpdateOK);
        std::vector<int32_t> percents;
        for (const auto& report : progress.reports) {
            percents.push_back(report.overall);
            EXPECT_EQ(report.message1, paths[index] + "の改訂をしています。");
        }
        overall.push_back(percents);
        if (index == 0) {
            const std::string font = weightTarget("R");
            const std::string sabun = "K-FNT-TokiwazaPro-R.sabun";
            const std::vector<std::string> texts = {
                font + "のファイルをオープンしています。",
                font + "のファイルを読み込んでいます。",
                "タグデータを読み込みました。",
                sabun + "のファイルをオープンしています。",
                sabun + "のファイルを読み込んでいます。",
                font + "のファイルにシリアルナンバーを書き込んでいます。",
                font + "のファイルのチェックサムを再計算しています。",
                sabun + "のファイルを書き込んでいます。",
                sabun + "のファイルをテンポラリフォルダからファイルをコピーしています。",
            };
            ASSERT_EQ(progress.reports.size(), texts.size());
            for (size_t i = 0; i < texts.size(); ++i) {
                EXPECT_EQ(progress.reports[i].message2, texts[i]);
            }
        }
    }
    EXPECT_EQ(overall[0], (std::vector<int32_t>{3, 6, 10, 13, 18, 21, 25, 30, 33}));
    EXPECT_EQ(overall[1], (std::vector<int32_t>{36, 39, 43, 46, 51, 54, 58, 63, 66}));
    EXPECT_EQ(overall[2], (std::vector<int32_t>{69, 72, 76, 79, 84, 87, 91, 96, 99}));
}

TEST_F(UpdateJobTest, OneFontRunReportsTheStepPercent) {
    const std::string path = install();
    ProgressRecorder progress;
    ASSERT_EQ(update(path, progress, 1, 0), kUpdateOK);
    for (const auto& report : progress.reports) {
        EXPECT_EQ(report.overall, report.step);
    }
}

TEST_F(UpdateJobTest, StopAtAnyStepLeavesTheInstalledFontAndNoTemporaryFile) {
    for (const int32_t step : {10, 20, 30, 40, 55, 65, 75, 90, 100}) {
        const std::string path = install();
        ProgressRecorder progress;
        progress.stopAt = step;
        EXPECT_EQ(update(path, progress), kUpdateStopped) << step;
        EXPECT_EQ(progress.steps().back(), step);
        EXPECT_TRUE(unchanged(path)) << step;
        EXPECT_TRUE(temporaryFiles().empty()) << step;
        EXPECT_EQ(fontFolder(), std::vector<std::string>{weightTarget("R")}) << step;
    }
}

// Result codes from before the replacement, each with the installed font as
// it was and nothing left in the temporary folder.
TEST_F(UpdateJobTest, RefusalsBeforeTheReplacement) {
    struct Case {
        const char* what;
        std::function<std::string(UpdateJobTest&)> prepare;  // gives the installed path
        int32_t result;
        std::vector<int32_t> steps;
        UpdateStep step;  // the step the failure is named by
    };
    const std::vector<Case> cases = {
        {"no catalogue entry",
         [](UpdateJobTest& t) {
             const std::string path = t.m_dir / "fonts/K-FNT-TokiwazaPro-X.otf";
             testfiles::copyFixture("TokiwazaPro-R-1.000.otf", path);
             t.m_installed[path] = testfiles::readBytes(path);
             return path;
         },
         kUpdateErrorFont,
         {10, 20, 30},
         UpdateStep::ReadSabun},
        {"not a font",
         [](UpdateJobTest& t) {
             const std::string path = t.m_dir / ("fonts/" + weightTarget("R"));
             testfiles::writeText(path, "not a font at all");
             t.m_installed[path] = testfiles::readBytes(path);
             return path;
         },
         kUpdateErrorFont,
         {10, 20},
         UpdateStep::ReadFont},
        {"no serial number",
         [](UpdateJobTest& t) {
             const std::string path = t.install();
             Bytes bytes = t.m_installed[path];
             EXPECT_TRUE(patchNameRecord(bytes, 1, 0, 0, 13, 99));
             testfiles::writeBytes(path, bytes);
             t.m_installed[path] = bytes;
             return path;
         },
         kUpdateErrorFont,
         {10, 20, 30},
         UpdateStep::ReadFont},
        {"serial number longer than the new record",
         [](UpdateJobTest& t) {
             const std::string path = t.install();
             Bytes bytes = t.m_installed[path];
             // The 42-byte copyright string becomes the serial number; the
             // new font's record has room for 32.
             EXPECT_TRUE(patchNameRecord(bytes, 1, 0, 0, 13, 13, 0));
             testfiles::writeBytes(path, bytes);
             t.m_installed[path] = bytes;
             return path;
         },
         kUpdateErrorSerial,
         {10, 20, 30, 40, 55, 65},
         UpdateStep::Assemble},
        {"sabun file that cannot be loaded",
         [](UpdateJobTest& t) {
             t.writeUnloadableSabun();
             return t.install();
         },
         kUpdateErrorSabun,
         {10, 20, 30, 40},
         UpdateStep::ReadSabun},
        {"full volume at the temporary write",
         [](UpdateJobTest& t) {
             t.m_platform.fail(PlatformOp::WriteNewFile, "/tmp/", ENOSPC);
             return t.install();
         },
         kUpdateErrorWrite,
         {10, 20, 30, 40, 55, 65, 75, 90},
         UpdateStep::WriteTemporary},
    };
    for (const Case& c : cases) {
        resetCase();
        const std::string path = c.prepare(*this);
        ProgressRecorder progress;
        OpenTypeManager manager;
        EXPECT_EQ(manager.updateOpenTypeDiff(path, ProgressRecorder::callback, &progress, 1, 0),
                  c.result)
            << c.what;
        EXPECT_EQ(progress.steps(), c.steps) << c.what;
        EXPECT_EQ(manager.failure().step, c.step) << c.what;
        if (c.step == UpdateStep::WriteTemporary) {
            EXPECT_EQ(manager.failure().cause.error, ENOSPC) << c.what;
        }
        EXPECT_TRUE(unchanged(path)) << c.what;
        EXPECT_TRUE(temporaryFiles().empty()) << c.what;
    }
}

// What the job refuses in the bytes themselves names its own reason, as a
// cause of the engine's kind with the object it is about: a damaged table
// its tag and directory entry, a sabun file that lays out overlapping tables
// the table that overlaps, rebuilt tables unlike their digest file the
// digest's result. None of them is a system call's error.
TEST_F(UpdateJobTest, ContentRefusalsNameTheirReasonAndObject) {
    struct Case {
        const char* what;
        std::function<std::string(UpdateJobTest&, std::string& tag, int32_t& entry)> prepare;
        int32_t result;
        UpdateStep step;
        Cause cause;
    };
    const std::string sabunPath = m_dir / "app/host/K-FNT-TokiwazaPro-R.sabun";
    const Case cases[] = {
        {"a table whose checksum is wrong",
         [](UpdateJobTest& t, std::string& tag, int32_t& entry) {
             const std::string path = t.install();
             Bytes bytes = t.m_installed[path];
             SfntView::Entry gpos;
             EXPECT_TRUE(SfntView(bytes.data(), bytes.size()).findEntry("GPOS", gpos));
             bytes[gpos.table.offset + gpos.table.length / 2] ^= 0xFF;
             testfiles::writeBytes(path, bytes);
             t.m_installed[path] = bytes;
             tag = "GPOS";
             entry = static_cast<int32_t>(gpos.index);
             return path;
         },
         kUpdateErrorFont, UpdateStep::ReadFont,
         Cause::reason(CauseKind::kFontLoad, OpenTypeManager::LoadReason::kTableChecksum)},
        {"a sabun file that lays one table over another",
         [&sabunPath](UpdateJobTest& t, std::string& tag, int32_t&) {
             Bytes sabun = testfiles::readBytes(sabunPath);
             const size_t count = sabun[sabunfile::kTagNum];
             auto record = [&](size_t i) {
                 return sabun.data() + kSabunHeaderSize + kSabunTagRecordSize * i;
             };
             auto offset = [&](size_t i) { return be::load32(record(i) + sabunfile::kRecOffset); };
             auto end = [&](size_t i) {
                 return offset(i) + be::load32(record(i) + sabunfile::kRecLength);
             };
             // The table that comes first in the font, and another that is
             // not the last: moved 4 bytes into the first, it overlaps it
             // and nothing else changes.
             size_t first = 0;
             size_t last = 0;
             for (size_t i = 1; i < count; ++i) {
                 first = offset(i) < offset(first) ? i : first;
                 last = end(i) > end(last) ? i : last;
             }
             size_t moved = 0;
             while (moved == first || moved == last) {
                 ++moved;
             }
             EXPECT_LT(moved, count);
             EXPECT_GT(end(first) - offset(first), 4u);
             be::store32(record(moved) + sabunfile::kRecOffset, offset(first) + 4);
             testfiles::writeBytes(sabunPath, sabun);
             tag.assign(reinterpret_cast<const char*>(record(moved) + sabunfile::kRecName), 4);
             return t.install();
         },
         kUpdateErrorFont, UpdateStep::Assemble,
         Cause::reason(CauseKind::kLayout, TableLayout::Fault::kTableOverlap)},
        {"rebuilt tables unlike the digest file",
         [&sabunPath](UpdateJobTest& t, std::string&, int32_t&) {
             const std::string path = t.install();
             OpenTypeManager manager;
             manager.setKeepTableDigest(true);
             EXPECT_EQ(manager.loadInstalledFont(path, nullptr, nullptr, 1, 0), kUpdateOK);
             std::vector<uint8_t> image;
             uint32_t length = 0;
             EXPECT_EQ(
                 manager.assembleFontImage(path, sabunPath, nullptr, nullptr, 1, 0, image, length),
                 kUpdateOK);
             std::string digest = manager.rebuiltTableDigest();
             EXPECT_GT(digest.size(), 2u);
             char& digit = digest[digest.size() - 2];
             digit = digit == '0' ? '1' : '0';
             testfiles::writeText(TableDigest::digestPath(sabunPath), digest);
             return path;
         },
         kUpdateErrorFont, UpdateStep::Assemble,
         Cause::reason(CauseKind::kDigest, TableDigest::Result::kMismatch)},
        {"a sabun file too short for the loader",
         [](UpdateJobTest& t, std::string&, int32_t&) {
             t.writeUnloadableSabun();
             return t.install();
         },
         kUpdateErrorSabun, UpdateStep::ReadSabun,
         Cause::reason(CauseKind::kSabunLoad, MakeSabunData::Reason::kShortHeader)},
    };
    for (const Case& c : cases) {
        resetCase();
        std::filesystem::remove(TableDigest::digestPath(sabunPath));
        std::string tag;
        int32_t entry = -1;
        const std::string path = c.prepare(*this, tag, entry);
        OpenTypeManager manager;
        EXPECT_EQ(manager.updateOpenTypeDiff(path, nullptr, nullptr, 1, 0), c.result) << c.what;
        const Failure& failure = manager.failure();
        EXPECT_EQ(failure.result, c.result) << c.what;
        EXPECT_EQ(failure.step, c.step) << c.what;
        EXPECT_EQ(failure.cause, c.cause)
            << c.what << ": kind " << static_cast<int>(failure.cause.kind) << " code "
            << failure.cause.code;
        EXPECT_EQ(failure.tag, tag) << c.what;
        EXPECT_EQ(failure.entry, entry) << c.what;
        EXPECT_EQ(failure.path, path) << c.what;
        EXPECT_TRUE(unchanged(path)) << c.what;
        EXPECT_TRUE(temporaryFiles().empty()) << c.what;
    }
}

// A pipe or a link to one under the installed font's name, or under a
// sabun file's name in the host folder, never makes the job wait: it is
// refused like a file that cannot be read (the job runs in a child under a
// watchdog, so that a wait fails the test).
TEST_F(UpdateJobTest, PipesAndDevicesNeverMakeTheJobWait) {
    const Watchdog watchdog(10, "the job over a FIFO or a device");
    struct Case {
        const char* what;
        std::function<void(UpdateJobTest&, const std::string& path)> plant;
        std::vector<int32_t> steps;
    };
    const Case cases[] = {
        {"pipe as the installed font",
         [](UpdateJobTest&, const std::string& path) { ::mkfifo(path.c_str(), 0644); },
         {10, 20, 30}},
        {"link to a pipe as the installed font",
         [](UpdateJobTest& t, const std::string& path) {
             ::mkfifo((t.m_dir / "pipe").c_str(), 0644);
             testfiles::makeSymlink(t.m_dir / "pipe", path);
         },
         {10, 20, 30}},
        {"link to a device as the installed font",
         [](UpdateJobTest&, const std::string& path) { testfiles::makeSymlink("/dev/zero", path); },
         {10, 20, 30}},
        {"pipe under the sabun file's name",
         [](UpdateJobTest& t, const std::string& path) {
             const std::string sabun = t.m_dir / "app/host/K-FNT-TokiwazaPro-R.sabun";
             std::filesystem::remove(sabun);
             ::mkfifo(sabun.c_str(), 0644);
             t.install();
             (void)path;
         },
         {10, 20, 30}},
    };
    for (const Case& c : cases) {
        resetCase();
        std::filesystem::remove(m_dir / "pipe");
        const std::string path = m_dir / ("fonts/" + weightTarget("R"));
        c.plant(*this, path);
        const int code = testfiles::inChildWithin(20, [&] {
            ProgressRecorder progress;
            const int32_t result = update(path, progress);
            return result == kUpdateErrorFont && progress.steps() == c.steps ? 0 : 100 + result;
        });
        EXPECT_EQ(code, 0) << c.what << " (-1: the watchdog fired)";
    }
}

TEST_F(UpdateJobTest, FullDiskDuringTheTemporaryWrite) {
    const std::string path = install();
    ProgressRecorder progress;
    // The file size limit stands in for a full disk: the write stops part of
    // the way with an error, like ENOSPC does.
    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    const sighandler_t previous = ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limited = saved;
    limited.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    const int32_t result = update(path, progress);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::signal(SIGXFSZ, previous);

    EXPECT_EQ(result, kUpdateErrorWrite);
    EXPECT_EQ(progress.steps().back(), 90);
    EXPECT_TRUE(unchanged(path));
    EXPECT_TRUE(temporaryFiles().empty());
}

// Failures of the replacement: which code and which cause, the installed
// font as it was, no staged file, and nothing left in the temporary folder
// (the installed font is whole, so the temporary copy has no use left).
TEST_F(UpdateJobTest, ReplacementFailuresLeaveTheInstalledFontAsItWas) {
    struct Case {
        const char* what;
        PlatformOp op;
        const char* pathPart;  // nullptr: the staged file
        int error;
        int32_t result;
        UpdateStep step;
        int cause;  // the error the job names
    };
    const Case cases[] = {
        {"permissions unreadable", PlatformOp::OpenFileAttributes, "/fonts/K-FNT", EACCES,
         kUpdateErrorWrite, UpdateStep::OpenFont, EACCES},
        // The test itself gives no error: the job names the kernel's.
        {"may not be deleted", PlatformOp::IsDeletableFileIn, "/fonts/K-FNT", EACCES,
         kUpdateErrorReplace, UpdateStep::Replace, EACCES},
        {"may not be deleted (sticky folder)", PlatformOp::IsDeletableFileIn, "/fonts/K-FNT", EPERM,
         kUpdateErrorReplace, UpdateStep::Replace, EPERM},
        {"copy fails", PlatformOp::CopyToNewFileIn, nullptr, ENOSPC, kUpdateErrorReplace,
         UpdateStep::Stage, ENOSPC},
        {"read-only volume", PlatformOp::CopyToNewFileIn, nullptr, EROFS, kUpdateErrorReplace,
         UpdateStep::Stage, EROFS},
        {"copy not flushed", PlatformOp::SyncFile, nullptr, EIO, kUpdateErrorReplace,
         UpdateStep::Stage, EIO},
        {"attributes not copied", PlatformOp::CopyExtendedAttributes, nullptr, ENOSPC,
         kUpdateErrorWrite, UpdateStep::SetAttributes, ENOSPC},
        {"xattrs unsupported", PlatformOp::SetTypeCreator, nullptr, ENOTSUP, kUpdateErrorWrite,
         UpdateStep::SetAttributes, ENOTSUP},
        {"chmod fails", PlatformOp::SetPermissions, nullptr, EPERM, kUpdateErrorWrite,
         UpdateStep::SetAttributes, EPERM},
        {"ACL not copied", PlatformOp::CopyAccessControlList, nullptr, EPERM, kUpdateErrorWrite,
         UpdateStep::SetAttributes, EPERM},
        {"dates fail", PlatformOp::SetFileDates, nullptr, EIO, kUpdateErrorWrite,
         UpdateStep::SetAttributes, EIO},
        {"local date fails", PlatformOp::LocalDate, "", EOVERFLOW, kUpdateErrorWrite,
         UpdateStep::SetAttributes, EOVERFLOW},
        {"close fails", PlatformOp::CloseFile, nullptr, EIO, kUpdateErrorWrite, UpdateStep::Stage,
         EIO},
        {"name no longer the loaded file", PlatformOp::IsSameFileIn, "/fonts/K-FNT", 0,
         kUpdateErrorReplace, UpdateStep::Replace, 0},
        {"rename fails", PlatformOp::RenameIn, "/fonts/K-FNT", EXDEV, kUpdateErrorReplace,
         UpdateStep::Replace, EXDEV},
        {"read-only volume at the rename", PlatformOp::RenameIn, "/fonts/K-FNT", EROFS,
         kUpdateErrorReplace, UpdateStep::Replace, EROFS},
    };
    for (const Case& c : cases) {
        resetCase();
        const std::string path = install();
        // The staged file: hidden, beside the installed font, never a ".otf".
        m_platform.fail(c.op, c.pathPart ? c.pathPart : "/fonts/.K-FNT-TokiwazaPro-R.otf.tokiwaza-",
                        c.error);
        // Through the update run, as the programs meet the cause.
        UpdateRun run({path});
        EXPECT_EQ(run.run(nullptr, nullptr), c.result) << c.what;
        EXPECT_EQ(run.failedPath(), path) << c.what;
        EXPECT_EQ(run.failure().step, c.step) << c.what;
        EXPECT_EQ(run.failure().cause.error, c.cause) << c.what;
        EXPECT_TRUE(unchanged(path)) << c.what;
        EXPECT_EQ(fontFolder(), std::vector<std::string>{weightTarget("R")}) << c.what;
        EXPECT_TRUE(temporaryFiles().empty()) << c.what;
    }
}

// The staged file is flushed once, after the last of its attributes, then
// verified; the name is checked, the file renamed and the folder flushed:
// whatever a power cut keeps of the rename, it keeps the attributes too.
TEST_F(UpdateJobTest, TheStagedFileIsDurableWholeBeforeTheRename) {
    const std::string path = install();
    const std::string staged = "/fonts/.K-FNT-TokiwazaPro-R.otf.tokiwaza-";
    std::vector<PlatformOp> order;
    m_platform.beforeEachCall([&](PlatformOp op, const std::string& target) {
        const bool bStaged = target.find(staged) != std::string::npos;
        switch (op) {
            case PlatformOp::CopyToNewFileIn:
            case PlatformOp::CopyExtendedAttributes:
            case PlatformOp::SetTypeCreator:
            case PlatformOp::SetOwner:
            case PlatformOp::SetPermissions:
            case PlatformOp::CopyAccessControlList:
            case PlatformOp::SetFileDates:
            case PlatformOp::SyncFile:
            case PlatformOp::ReadOpenFile:
                if (bStaged) {
                    order.push_back(op);
                }
                break;
            case PlatformOp::IsSameFileIn:
            case PlatformOp::RenameIn:
            case PlatformOp::SyncFolder:
                order.push_back(op);
                break;
            default:
                break;
        }
    });
    ProgressRecorder progress;
    ASSERT_EQ(update(path, progress), kUpdateOK);
    m_platform.beforeEachCall(nullptr);
    // setOwner comes once, or twice when the owner cannot be kept.
    order.erase(std::unique(order.begin(), order.end()), order.end());
    EXPECT_EQ(order, (std::vector<PlatformOp>{
                         PlatformOp::CopyToNewFileIn, PlatformOp::CopyExtendedAttributes,
                         PlatformOp::SetTypeCreator, PlatformOp::SetOwner,
                         PlatformOp::SetPermissions, PlatformOp::CopyAccessControlList,
                         PlatformOp::SetFileDates, PlatformOp::SyncFile,
                         PlatformOp::ReadOpenFile, PlatformOp::IsSameFileIn,
                         PlatformOp::RenameIn, PlatformOp::SyncFolder}));
}

TEST_F(UpdateJobTest, VerificationSeesOtherBytes) {
    const std::string path = install();
    m_platform.corruptReads("/fonts/.K-FNT-TokiwazaPro-R.otf.tokiwaza-", 1000);
    OpenTypeManager manager;
    ProgressRecorder progress;
    EXPECT_EQ(manager.updateOpenTypeDiff(path, ProgressRecorder::callback, &progress, 1, 0),
              kUpdateErrorWrite);
    EXPECT_EQ(manager.failure().step, UpdateStep::Verify);
    EXPECT_EQ(manager.failure().cause.error, 0);
    EXPECT_TRUE(unchanged(path));
    EXPECT_EQ(fontFolder(), std::vector<std::string>{weightTarget("R")});
    EXPECT_TRUE(temporaryFiles().empty());
}

TEST_F(UpdateJobTest, TemporaryFileThatMayNotBeDeletedGives11) {
    // After a revision: the new font is in place, the temporary file stays.
    const std::string path = install();
    const Bytes expected = applied(path);
    m_platform.fail(PlatformOp::IsDeletableFile, m_dir / "tmp/");
    ProgressRecorder progress;
    EXPECT_EQ(update(path, progress), kUpdateErrorTempDelete);
    EXPECT_EQ(testfiles::readBytes(path), expected);
    EXPECT_EQ(temporaryFiles(), std::vector<std::string>{std::to_string(kNow) + "7"});

    // After a stop at 100 (6): the installed font is unchanged.
    resetCase();
    const std::string again = install();
    m_platform.fail(PlatformOp::IsDeletableFile, m_dir / "tmp/");
    ProgressRecorder stop;
    stop.stopAt = 100;
    EXPECT_EQ(update(again, stop), kUpdateErrorTempDelete);
    EXPECT_TRUE(unchanged(again));
    EXPECT_EQ(temporaryFiles().size(), 1u);

    // The assembly failed (7) and wrote nothing: the platform's answer for
    // the temporary path still decides.
    resetCase();
    writeUnloadableSabun();
    const std::string third = install();
    m_platform.fail(PlatformOp::IsDeletableFile, m_dir / "tmp/");
    ProgressRecorder refused;
    EXPECT_EQ(update(third, refused), kUpdateErrorTempDelete);
    EXPECT_TRUE(unchanged(third));
    EXPECT_TRUE(temporaryFiles().empty());
}

TEST_F(UpdateJobTest, PlantedFilesInTheTemporaryFolderAreNeverFollowedOrOverwritten) {
    const std::string path = install();
    const std::string victim = m_dir / "victim";
    testfiles::writeText(victim, "precious");
    testfiles::makeSymlink(victim, firstTemporary());  // 17000000007
    testfiles::makeSymlink(m_dir / "nowhere", m_dir / ("tmp/" + std::to_string(kNow) + "8"));
    testfiles::writeText(m_dir / ("tmp/" + std::to_string(kNow) + "9"), "someone else's");
    // The job's own copy goes through its folder's descriptor, never by path.
    std::vector<std::string> removedByPath;
    std::vector<std::string> removedInFolder;
    m_platform.beforeEachCall([&](PlatformOp op, const std::string& at) {
        if (op == PlatformOp::RemoveFile) {
            removedByPath.push_back(at);
        } else if (op == PlatformOp::RemoveFileIn) {
            removedInFolder.push_back(at);
        }
    });
    ProgressRecorder progress;
    EXPECT_EQ(update(path, progress), kUpdateOK);
    m_platform.beforeEachCall(nullptr);
    EXPECT_TRUE(removedByPath.empty());
    EXPECT_EQ(removedInFolder, std::vector<std::string>{m_dir / ("tmp/" + std::to_string(kNow) + "10")});
    EXPECT_EQ(testfiles::readBytes(victim), (Bytes{'p', 'r', 'e', 'c', 'i', 'o', 'u', 's'}));
    EXPECT_FALSE(testfiles::exists(m_dir / "nowhere"));
    // The job used the next free name (…10) and removed only its own file.
    EXPECT_EQ(temporaryFiles(),
              (std::vector<std::string>{std::to_string(kNow) + "7", std::to_string(kNow) + "8",
                                        std::to_string(kNow) + "9"}));
    EXPECT_EQ(testfiles::readBytes(m_dir / ("tmp/" + std::to_string(kNow) + "9")).size(), 14u);

    // rand() gives a taken name again and again: after many of them the name
    // takes an unpredictable part, and nothing planted is removed.
    resetCase();
    const std::string again = install();
    testfiles::makeSymlink(victim, firstTemporary());
    m_platform.setRandomValues(std::vector<int32_t>(200, 7));
    ProgressRecorder full;
    EXPECT_EQ(update(again, full), kUpdateOK);
    EXPECT_EQ(testfiles::readBytes(again), applied(again));
    EXPECT_TRUE(m_platform.isSymbolicLink(firstTemporary()));
    EXPECT_EQ(temporaryFiles(), std::vector<std::string>{std::to_string(kNow) + "7"});
    EXPECT_EQ(testfiles::readBytes(victim).size(), 8u);
}

// An installed font reached through a symbolic link is revised where the link
// leads, once, by the same rule: the link stays and leads to the new font,
// which keeps the permissions of the file it replaces.
TEST_F(UpdateJobTest, InstalledFontThatIsALinkIsRevisedWhereTheLinkLeads) {
    struct Case {
        const char* what;
        std::string target;  // as the link holds it
    };
    const std::string real = m_dir / "elsewhere/TokiwazaPro-R.otf";
    for (const Case& c : {Case{"absolute", real}, Case{"relative", "../elsewhere/TokiwazaPro-R.otf"}}) {
        resetCase();
        std::filesystem::remove_all(m_dir / "elsewhere");
        testfiles::copyFixture("TokiwazaPro-R-1.000.otf", real);
        ASSERT_EQ(::chmod(real.c_str(), 0604), 0);
        const std::string link = m_dir / ("fonts/" + weightTarget("R"));
        testfiles::makeSymlink(c.target, link);
        const Bytes expected = applied(link);
        ProgressRecorder progress;
        ASSERT_EQ(update(link, progress), kUpdateOK) << c.what;
        EXPECT_TRUE(m_platform.isSymbolicLink(link)) << c.what;
        EXPECT_EQ(testfiles::readBytes(real), expected) << c.what;
        struct stat st {};
        ASSERT_EQ(::lstat(real.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0604u) << c.what;
        EXPECT_EQ(testfiles::listNames(m_dir / "elsewhere"),
                  std::vector<std::string>{"TokiwazaPro-R.otf"})
            << c.what;
    }

    // A link to a link is followed no further: refused as a font that cannot
    // be read, and nothing changes.
    resetCase();
    testfiles::copyFixture("TokiwazaPro-R-1.000.otf", real);
    const std::string link = m_dir / ("fonts/" + weightTarget("R"));
    testfiles::makeSymlink(real, m_dir / "elsewhere/second-link.otf");
    testfiles::makeSymlink(m_dir / "elsewhere/second-link.otf", link);
    ProgressRecorder progress;
    EXPECT_EQ(update(link, progress), kUpdateErrorFont);
    EXPECT_EQ(testfiles::readBytes(real),
              testfiles::readBytes(testfiles::fixturePath("TokiwazaPro-R-1.000.otf")));
}

// As root, a font reached through a link is revised only where the search
// itself goes, and only through a link of root or of the target's owner: a
// link another user planted in a folder of theirs, also one swapped in
// after the search, is refused (2, nothing changed) with its cause.
TEST_F(UpdateJobTest, RootFollowsNoLinkAnotherUserPlanted) {
    const std::optional<testfiles::User> user = testfiles::secondUser("tkw-replace");
    if (!user) {
        GTEST_SKIP() << "needs root and a second user";
    }
    ASSERT_EQ(::chmod(m_dir.path().c_str(), 0755), 0);
    const std::string own = m_dir / "own";  // the user's folder, as a home is
    const std::string link = own + "/" + weightTarget("R");
    struct Case {
        const char* what;
        const char* targetFolder;  // below the test's folder
        bool bTargetTheirs;        // the font belongs to the user
        bool bLinkTheirs;          // the link was made by the user
        bool bSwappedIn;           // a font at search time, the link put in before the job
        bool bRevised;
    };
    const Case cases[] = {
        {"the user's link to root's font", "system", false, true, false, false},
        {"the same link swapped in after the search", "system", false, true, true, false},
        {"the user's link to their own font", "system", true, true, false, true},
        {"root's link to root's font", "system", false, false, false, true},
        {"root's link into a folder the search leaves out", "Pkg.app/Contents", false, false,
         false, false},
    };
    for (const Case& c : cases) {
        resetCase();
        std::filesystem::remove_all(own);
        std::filesystem::remove_all(m_dir / "system");
        std::filesystem::remove_all(m_dir / "Pkg.app");
        testfiles::makeFolders(own);
        ASSERT_EQ(::chown(own.c_str(), user->uid, user->gid), 0);
        const std::string target = m_dir / (std::string(c.targetFolder) + "/TokiwazaPro-R.otf");
        testfiles::copyFixture("TokiwazaPro-R-1.000.otf", target);
        ASSERT_EQ(::chmod(target.c_str(), 0644), 0);
        if (c.bTargetTheirs) {
            ASSERT_EQ(::chown(target.c_str(), user->uid, user->gid), 0);
        }
        const Bytes before = testfiles::readBytes(target);
        auto plant = [&] {
            return testfiles::asUser(*user, [&] {
                std::filesystem::remove(link);
                return ::symlink(target.c_str(), link.c_str()) == 0;
            });
        };
        if (c.bSwappedIn) {
            testfiles::copyFixture("TokiwazaPro-R-1.000.otf", link);
            ASSERT_EQ(::chown(link.c_str(), user->uid, user->gid), 0);
            m_platform.beforeEachCall([&](PlatformOp op, const std::string&) {
                if (op == PlatformOp::OpenFolderWithoutLinks) {
                    m_platform.beforeEachCall(nullptr);
                    EXPECT_TRUE(plant()) << c.what;
                }
            });
        } else if (c.bLinkTheirs) {
            ASSERT_TRUE(plant()) << c.what;
        } else {
            testfiles::makeSymlink(target, link);
        }
        OpenTypeManager manager;
        ProgressRecorder progress;
        const int32_t result =
            manager.updateOpenTypeDiff(link, ProgressRecorder::callback, &progress, 1, 0);
        m_platform.beforeEachCall(nullptr);
        EXPECT_TRUE(m_platform.isSymbolicLink(link)) << c.what;
        if (c.bRevised) {
            EXPECT_EQ(result, kUpdateOK) << c.what;
            EXPECT_NE(testfiles::readBytes(target), before) << c.what;
        } else {
            EXPECT_EQ(result, kUpdateErrorFont) << c.what;
            EXPECT_EQ(progress.steps(), (std::vector<int32_t>{10, 20, 30})) << c.what;
            EXPECT_EQ(manager.failure().step, UpdateStep::FollowLink) << c.what;
            EXPECT_EQ(manager.failure().cause.error, EACCES) << c.what;
            EXPECT_EQ(testfiles::readBytes(target), before) << c.what;
            EXPECT_EQ(testfiles::listNames(m_dir / c.targetFolder),
                      std::vector<std::string>{"TokiwazaPro-R.otf"})
                << c.what;
        }
    }
}

// A user who owns the installed font's folder (a font in their own folder,
// revised by root) swaps the folder, or the font, for a symbolic link
// between two steps of the job: the staged file and the new font never land
// anywhere but the folder that held the font, nothing of the file the link
// leads to is copied, and a font that is no longer the one loaded is not
// replaced (10, nothing changed).
TEST_F(UpdateJobTest, SwapsBetweenTwoStepsNeverRedirectTheReplacement) {
    const std::optional<testfiles::User> user = testfiles::secondUser("tkw-replace");
    if (!user) {
        GTEST_SKIP() << "needs root and a second user";
    }
    const std::string fonts = m_dir / "fonts";
    const std::string moved = m_dir / "fonts.moved";
    const std::string rootOnly = m_dir / "root-only";
    const std::string program = m_dir / "setuid-program";
    const std::string font = fonts + "/" + weightTarget("R");
    testfiles::makeFolders(rootOnly);
    ASSERT_EQ(::chmod(rootOnly.c_str(), 0700), 0);
    testfiles::writeText(program, "#!/bin/sh\n");
    ASSERT_EQ(::chmod(program.c_str(), 04755), 0);
    // The user owns the folder that holds the font folder, as a home does.
    ASSERT_EQ(::chown(m_dir.path().c_str(), user->uid, user->gid), 0);
    ASSERT_EQ(::chmod(m_dir.path().c_str(), 0755), 0);

    struct Case {
        const char* what;
        PlatformOp before;  // the swap comes just before this call
        std::function<bool()> swap;  // run as the user
        int32_t result;
    };
    auto linkToProgram = [&] {
        return ::rename(font.c_str(), (font + ".saved").c_str()) == 0 &&
               ::symlink(program.c_str(), font.c_str()) == 0;
    };
    const Case cases[] = {
        {"folder for a link to a root-only folder, before staging", PlatformOp::CopyToNewFileIn,
         [&] {
             return ::rename(fonts.c_str(), moved.c_str()) == 0 &&
                    ::symlink(rootOnly.c_str(), fonts.c_str()) == 0;
         },
         kUpdateOK},
        {"folder for a link to a root-only folder, before the rename", PlatformOp::IsSameFileIn,
         [&] {
             return ::rename(fonts.c_str(), moved.c_str()) == 0 &&
                    ::symlink(rootOnly.c_str(), fonts.c_str()) == 0;
         },
         kUpdateOK},
        {"font for a link to a setuid program, before staging", PlatformOp::CopyToNewFileIn,
         linkToProgram, kUpdateErrorReplace},
        {"font for a link to a setuid program, before the rename", PlatformOp::IsSameFileIn,
         linkToProgram, kUpdateErrorReplace},
        {"font for another file of the user, before the rename", PlatformOp::IsSameFileIn,
         [&] {
             const std::string other = fonts + "/other";
             testfiles::writeText(other, "the user's own");
             return ::rename(font.c_str(), (font + ".saved").c_str()) == 0 &&
                    ::rename(other.c_str(), font.c_str()) == 0;
         },
         kUpdateErrorReplace},
    };
    for (const Case& c : cases) {
        resetCase();
        std::filesystem::remove_all(moved);
        std::filesystem::remove(fonts);
        testfiles::makeFolders(fonts);
        const std::string path = install();
        const Bytes expected = applied(path);
        ASSERT_EQ(::chown(fonts.c_str(), user->uid, user->gid), 0);
        ASSERT_EQ(::chown(path.c_str(), user->uid, user->gid), 0);

        bool bSwapped = false;
        m_platform.beforeEachCall([&](PlatformOp op, const std::string&) {
            if (op == c.before && !bSwapped) {
                bSwapped = true;
                EXPECT_TRUE(testfiles::asUser(*user, c.swap)) << c.what;
            }
        });
        ProgressRecorder progress;
        const int32_t result = update(path, progress);
        m_platform.beforeEachCall(nullptr);
        EXPECT_TRUE(bSwapped) << c.what;
        EXPECT_EQ(result, c.result) << c.what;

        // Nothing landed in the root-only folder; the program is untouched.
        EXPECT_TRUE(testfiles::listNames(rootOnly).empty()) << c.what;
        struct stat st {};
        ASSERT_EQ(::lstat(program.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 04755u) << c.what;
        EXPECT_EQ(st.st_uid, 0u) << c.what;
        EXPECT_EQ(testfiles::readBytes(program).size(), 10u) << c.what;

        // The folder that held the font: the user's files only, none of them
        // set-user-ID, and no staged file left.
        const std::string held = testfiles::exists(moved) ? moved : fonts;
        for (const std::string& name : testfiles::listNames(held)) {
            ASSERT_EQ(::lstat((held + "/" + name).c_str(), &st), 0);
            EXPECT_EQ(st.st_uid, user->uid) << c.what << ": " << name;
            EXPECT_EQ(st.st_mode & 06000, 0u) << c.what << ": " << name;
            EXPECT_EQ(name.find(".tokiwaza-"), std::string::npos) << c.what << ": " << name;
        }
        if (c.result == kUpdateOK) {
            // Revised where it was: in the folder the user moved.
            EXPECT_EQ(testfiles::readBytes(moved + "/" + weightTarget("R")), expected) << c.what;
        } else {
            EXPECT_TRUE(m_platform.linkExists(font)) << c.what;
            EXPECT_EQ(testfiles::readBytes(font + ".saved"), m_installed[path]) << c.what;
        }
    }
}

// A temporary folder that others may write to (not sticky): a user who
// puts a font of their own in place of the temporary file before it is
// staged does not get it installed.
TEST_F(UpdateJobTest, ATemporaryFileSwappedByAnotherUserIsNotInstalled) {
    const std::optional<testfiles::User> user = testfiles::secondUser("tkw-replace");
    if (!user) {
        GTEST_SKIP() << "needs root and a second user";
    }
    ASSERT_EQ(::chmod(m_dir.path().c_str(), 0755), 0);
    ASSERT_EQ(::chmod((m_dir / "tmp").c_str(), 0777), 0);
    const std::string path = install();
    const std::string temporary = firstTemporary();
    bool bSwapped = false;
    m_platform.beforeEachCall([&](PlatformOp op, const std::string&) {
        if (op == PlatformOp::CopyToNewFileIn && !bSwapped) {
            bSwapped = true;
            EXPECT_TRUE(testfiles::asUser(*user, [&] {
                const Bytes theirs = testfiles::readBytes(temporary);
                return ::rename(temporary.c_str(), (temporary + ".old").c_str()) == 0 &&
                       (testfiles::writeBytes(temporary, theirs), true);
            }));
        }
    });
    ProgressRecorder progress;
    const int32_t result = update(path, progress);
    m_platform.beforeEachCall(nullptr);
    ASSERT_TRUE(bSwapped);
    EXPECT_EQ(result, kUpdateErrorReplace);
    EXPECT_TRUE(unchanged(path));
    EXPECT_EQ(fontFolder(), std::vector<std::string>{weightTarget("R")});
}

// The revised font keeps the installed file's access control list (its
// group entry is not widened to the mask), its extended attributes, and the
// entries of its metadata attribute, here one written by Samba: other
// entry order, a comment of length 0.
TEST_F(UpdateJobTest, TheRevisedFontKeepsItsAccessListAndExtendedAttributes) {
    const std::string path = install("R", 0660);
    acl_t acl = ::acl_from_text("u::rw-,u:12345:rw-,g::r--,m::rw-,o::---");
    ASSERT_NE(acl, nullptr);
    const bool bAcl = ::acl_set_file(path.c_str(), ACL_TYPE_ACCESS, acl) == 0;
    ::acl_free(acl);
    const char kValue[] = "keep me";
    if (!bAcl || ::setxattr(path.c_str(), "user.test.keep", kValue, sizeof kValue, 0) != 0) {
        GTEST_SKIP() << "no access control lists or user attributes in " << m_dir.path();
    }
    // Samba's order: AFP attributes, FinderInfo, an empty comment, dates.
    Bytes samba(26 + 4 * 12 + 4 + 32 + 16, 0);
    be::store32(&samba[0], 0x00051607);
    be::store32(&samba[4], 0x00020000);
    be::store16(&samba[24], 4);
    const uint32_t entries[4][3] = {{14, 74, 4}, {9, 78, 32}, {4, 110, 0}, {8, 110, 16}};
    for (size_t i = 0; i < 4; ++i) {
        for (size_t j = 0; j < 3; ++j) {
            be::store32(&samba[26 + 12 * i + 4 * j], entries[i][j]);
        }
    }
    be::store32(&samba[74], 0xAABBCCDD);  // AFP attributes
    be::store32(&samba[78], 0x54455854);  // an old type, 'TEXT'
    be::store16(&samba[78 + 8], 0x4000);  // Finder flags: invisible
    samba[78 + 31] = 0x5A;                // the extended FinderInfo
    ASSERT_EQ(::setxattr(path.c_str(), NetatalkMetadata::kAttributeName, samba.data(),
                         samba.size(), 0),
              0);

    ProgressRecorder progress;
    ASSERT_EQ(update(path, progress), kUpdateOK);

    acl_t kept = ::acl_get_file(path.c_str(), ACL_TYPE_ACCESS);
    ASSERT_NE(kept, nullptr);
    char* text = ::acl_to_any_text(kept, nullptr, ',', TEXT_NUMERIC_IDS);
    EXPECT_STREQ(text, "user::rw-,user:12345:rw-,group::r--,mask::rw-,other::---");
    ::acl_free(text);
    ::acl_free(kept);
    char value[16] = {};
    EXPECT_EQ(::getxattr(path.c_str(), "user.test.keep", value, sizeof value),
              static_cast<ssize_t>(sizeof kValue));
    EXPECT_STREQ(value, kValue);

    Bytes metadata(NetatalkMetadata::kSize);
    ASSERT_EQ(::getxattr(path.c_str(), NetatalkMetadata::kAttributeName, metadata.data(),
                         metadata.size()),
              static_cast<ssize_t>(NetatalkMetadata::kSize));
    EXPECT_TRUE(NetatalkMetadata::isValid(metadata));
    EXPECT_EQ(be::load32(&metadata[122]), kSfnt);
    EXPECT_EQ(be::load32(&metadata[126]), kATMC);
    EXPECT_EQ(be::load16(&metadata[122 + 8]), 0x4000u);
    EXPECT_EQ(metadata[122 + 31], 0x5A);
    EXPECT_EQ(be::load32(&metadata[370]), 0xAABBCCDDu);
    int64_t creation = 0;
    int64_t modification = 0;
    int64_t date = 0;
    ASSERT_TRUE(m_platform.localDate(2010, 8, 1, 0, 0, 0, date));
    ASSERT_TRUE(NetatalkMetadata::readDates(metadata, creation, modification));
    EXPECT_EQ(creation, date);
}

// The staged files a killed run left beside this font go before the job
// stages its own; only regular files of exactly that name form, in that
// folder: a link, a folder or a near name stays, and so does what a link
// leads to.
TEST_F(UpdateJobTest, StagedFilesOfAKilledRunAreRemovedAndNothingElse) {
    const std::string path = install();
    const std::string folder = m_dir / "fonts/";
    const std::string stem = "." + weightTarget("R") + ".tokiwaza-";
    testfiles::writeText(m_dir / "victim", "precious");
    const std::vector<std::string> removed = {stem + "0a1b2c", stem + "ffffff"};
    for (const std::string& name : removed) {
        testfiles::writeText(folder + name, "left by a killed run");
    }
    const std::vector<std::string> kept = {
        stem + "0a1b2",  stem + "0a1b2c3", stem + "0A1B2C", stem + "0a1b2g",
        stem + "aaaaaa",  // a link
        stem + "bbbbbb",  // a folder
        "." + weightTarget("M") + ".tokiwaza-0a1b2c",
    };
    for (const std::string& name : kept) {
        if (name == stem + "aaaaaa") {
            testfiles::makeSymlink(m_dir / "victim", folder + name);
        } else if (name == stem + "bbbbbb") {
            testfiles::makeFolders(folder + name);
        } else {
            testfiles::writeText(folder + name, "someone's");
        }
    }
    ProgressRecorder progress;
    ASSERT_EQ(update(path, progress), kUpdateOK);
    std::vector<std::string> expected = kept;
    expected.push_back(weightTarget("R"));
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(fontFolder(), expected);
    EXPECT_EQ(testfiles::readBytes(m_dir / "victim").size(), 8u);
}

// Temporary names: thousands planted where a user foresees the names of the
// never-seeded rand(), a name taken between the draw and the exclusive
// create, and two runs at once drawing the same names: every revision
// finds a free name and succeeds, and nothing planted is touched.
TEST_F(UpdateJobTest, TemporaryNamesCannotBeUsedUp) {
    const std::string victim = m_dir / "victim";
    testfiles::writeText(victim, "precious");
    const std::string path = install();
    for (int64_t second = kNow - 5; second <= kNow + 5; ++second) {
        for (int random = 0; random < 255; ++random) {
            testfiles::makeSymlink(victim, m_dir / ("tmp/" + std::to_string(second) +
                                                    std::to_string(random)));
        }
    }
    const std::vector<std::string> planted = temporaryFiles();
    ASSERT_EQ(planted.size(), 11u * 255u);
    m_platform.setRandomValues({});  // the real, never-seeded rand()
    ProgressRecorder progress;
    ASSERT_EQ(update(path, progress), kUpdateOK);
    EXPECT_EQ(testfiles::readBytes(path), applied(path));
    EXPECT_EQ(temporaryFiles(), planted);
    EXPECT_EQ(testfiles::readBytes(victim).size(), 8u);

    // Taken between the draw and the create, as another run would.
    resetCase();
    const std::string again = install();
    bool bTaken = false;
    m_platform.beforeEachCall([&](PlatformOp op, const std::string& target) {
        if (op == PlatformOp::WriteNewFile && !bTaken) {
            bTaken = true;
            testfiles::writeText(target, "another run's");
        }
    });
    ProgressRecorder taken;
    const int32_t result = update(again, taken);
    m_platform.beforeEachCall(nullptr);
    ASSERT_TRUE(bTaken);
    EXPECT_EQ(result, kUpdateOK);
    EXPECT_EQ(temporaryFiles(), std::vector<std::string>{std::to_string(kNow) + "7"});
    EXPECT_EQ(testfiles::readBytes(firstTemporary()).size(), 13u);

    // Two runs at once, on two fonts of one folder, with one temporary
    // folder, the same clock and the same rand() values.
    resetCase();
    const std::string fonts[2] = {install("R"), install("M")};
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    pid_t children[2];
    for (int i = 0; i < 2; ++i) {
        children[i] = ::fork();
        if (children[i] == 0) {
            char go = 0;
            ::close(ready[1]);
            const ssize_t started = ::read(ready[0], &go, 1);  // the close, 0, starts it
            (void)started;
            ProgressRecorder run;
            ::_exit(update(fonts[i], run) == kUpdateOK ? 0 : 1);
        }
    }
    ::close(ready[0]);
    ::close(ready[1]);  // both start now
    for (int i = 0; i < 2; ++i) {
        int status = 0;
        ASSERT_EQ(::waitpid(children[i], &status, 0), children[i]);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << fonts[i];
        EXPECT_NE(testfiles::readBytes(fonts[i]), m_installed[fonts[i]]) << fonts[i];
    }
    EXPECT_TRUE(temporaryFiles().empty());
}

// --- One run at a time ----------------------------------------------------------

// The pipes between a test and a run it holds the lock against: the
// holder says through `ready` that it holds the lock and holds it until a
// byte (or the end) arrives through `release`.
struct LockPipes {
    int ready[2];
    int release[2];
    int waits = 0;  // how often the waiting run said that it waits
    LockPipes() {
        EXPECT_EQ(::pipe(ready), 0);
        EXPECT_EQ(::pipe(release), 0);
    }
    ~LockPipes() {
        for (const int fd : {ready[0], ready[1], release[0], release[1]}) {
            ::close(fd);
        }
    }
    void tellReady() const {
        const char go = 1;
        const ssize_t told = ::write(ready[1], &go, 1);
        (void)told;
    }
    // Both waits are bounded: a holder that could not take the lock (a
    // temporary folder the other user cannot enter, say) or a run that never
    // says it waits fails the test in seconds instead of hanging it.
    static bool awaitByte(int fd, int timeoutMs) {
        pollfd entry{fd, POLLIN, 0};
        char go = 0;
        return ::poll(&entry, 1, timeoutMs) == 1 && ::read(fd, &go, 1) == 1;
    }
    bool awaitReady() const { return awaitByte(ready[0], 10000); }
    void awaitRelease() const { awaitByte(release[0], 30000); }
    // The waiting run's lock-wait callback: counts, and lets the holder go.
    static void waiting(void* data) {
        LockPipes& pipes = *static_cast<LockPipes*>(data);
        ++pipes.waits;
        const char go = 1;
        const ssize_t told = ::write(pipes.release[1], &go, 1);
        (void)told;
    }
};

// A child that takes the run lock (as `user` when given) and holds it as
// LockPipes says.
pid_t holdRunLock(const std::optional<testfiles::User>& user, const LockPipes& pipes) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (user && (::setgroups(0, nullptr) != 0 ||
                     ::setresgid(user->gid, user->gid, user->gid) != 0 ||
                     ::setresuid(user->uid, user->uid, user->uid) != 0)) {
            ::_exit(2);
        }
        RunLock lock;
        if (lock.lockRun(5, {}) != RunLock::State::Held) {
            ::_exit(3);
        }
        pipes.tellReady();
        pipes.awaitRelease();
        ::_exit(0);
    }
    return pid;
}

bool exitedWell(pid_t pid) {
    int status = 0;
    return ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The runtime folder of the test: root's lock there, a user's lock in
// user/UID (the user's own folder, as the login manager makes it).
void makeRuntimeFolder(FakePlatform& platform, const std::string& folder, uid_t uid, gid_t gid) {
    const std::string own = folder + "/user/" + std::to_string(uid);
    testfiles::makeFolders(own);
    ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
    ASSERT_EQ(::chmod((folder + "/user").c_str(), 0755), 0);
    ASSERT_EQ(::chmod(own.c_str(), 0700), 0);
    ASSERT_EQ(::chown(own.c_str(), uid, gid), 0);
    platform.setRuntimeFolder(folder);
}

// Two runs at once on one font: the second waits for the first, says so
// once, finds the font revised and does not revise it again; with a wait
// too short it stops with 12 and changes nothing. Neither leaves a file.
TEST_F(UpdateJobTest, ASecondRunWaitsForTheFirst) {
    makeRuntimeFolder(m_platform, m_dir / "run", ::geteuid(), ::getegid());
    const std::string path = install();
    const Bytes expected = applied(path);
    {
        LockPipes pipes;
        const pid_t first = ::fork();
        if (first == 0) {
            // The first run holds the lock at its first report until the
            // second says that it waits.
            struct Held {
                static bool report(int32_t, int32_t step, const std::string&, const std::string&,
                                   void* data) {
                    if (step == 10) {
                        static_cast<LockPipes*>(data)->tellReady();
                        static_cast<LockPipes*>(data)->awaitRelease();
                    }
                    return false;
                }
            };
            UpdateRun run({path});
            ::_exit(run.run(&Held::report, &pipes) == kUpdateOK ? 0 : 1);
        }
        ASSERT_TRUE(pipes.awaitReady());
        UpdateRun second({path});
        second.setLockWait(60, &LockPipes::waiting, &pipes);
        EXPECT_EQ(second.run(nullptr, nullptr), kUpdateOK);
        EXPECT_TRUE(exitedWell(first));
        EXPECT_EQ(pipes.waits, 1);
        EXPECT_EQ(second.alreadyRevised(), std::vector<std::string>{path});
        EXPECT_EQ(second.revisedCount(), 1u);
        EXPECT_EQ(testfiles::readBytes(path), expected);
        EXPECT_TRUE(temporaryFiles().empty());
        EXPECT_EQ(fontFolder(), std::vector<std::string>{weightTarget("R")});
    }

    // Held for longer than the run waits.
    resetCase();
    const std::string again = install();
    LockPipes pipes;
    const pid_t holder = holdRunLock(std::nullopt, pipes);
    ASSERT_TRUE(pipes.awaitReady());
    UpdateRun late({again});
    int waits = 0;
    late.setLockWait(0.5, [](void* data) { ++*static_cast<int*>(data); }, &waits);
    EXPECT_EQ(late.run(nullptr, nullptr), kUpdateErrorBusy);
    EXPECT_EQ(late.failure().step, UpdateStep::Lock);
    EXPECT_EQ(late.failure().cause.error, EWOULDBLOCK);
    EXPECT_EQ(waits, 1);
    EXPECT_TRUE(unchanged(again));
    EXPECT_TRUE(temporaryFiles().empty());
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
}

// A run listed a font that another run then revised and ended before this
// one started: nothing to wait for, and still the font counts as done and
// is not written again. A font damaged since the listing is not "revised":
// the job refuses it as it would.
TEST_F(UpdateJobTest, AFontAnotherRunRevisedJustBeforeCountsAsDoneWithoutAWait) {
    makeRuntimeFolder(m_platform, m_dir / "run", ::geteuid(), ::getegid());
    const std::string path = install();
    const Bytes expected = applied(path);
    ASSERT_EQ(UpdateRun({path}).run(nullptr, nullptr), kUpdateOK);
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);

    UpdateRun late({path});
    int waits = 0;
    late.setLockWait(5, [](void* data) { ++*static_cast<int*>(data); }, &waits);
    ProgressRecorder progress;
    EXPECT_EQ(late.run(ProgressRecorder::callback, &progress), kUpdateOK);
    EXPECT_EQ(waits, 0);
    EXPECT_EQ(late.alreadyRevised(), std::vector<std::string>{path});
    EXPECT_EQ(late.revisedCount(), 1u);
    EXPECT_TRUE(progress.reports.empty());
    struct stat after {};
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(testfiles::readBytes(path), expected);

    resetCase();
    const std::string damaged = install();
    Bytes cut = testfiles::readBytes(damaged);
    cut.resize(cut.size() / 2);
    testfiles::writeBytes(damaged, cut);
    UpdateRun refused({damaged});
    EXPECT_EQ(refused.run(nullptr, nullptr), kUpdateErrorFont);
    EXPECT_TRUE(refused.alreadyRevised().empty());
    EXPECT_EQ(refused.failedPath(), damaged);
    EXPECT_EQ(testfiles::readBytes(damaged), cut);
    EXPECT_TRUE(temporaryFiles().empty());
}

// Root's lock is one no other user can open, so no user can keep root
// waiting by holding it; a user's own run holds the lock of that user's
// runs, which root waits for (bounded) before it revises a font in that
// user's folder.
TEST_F(UpdateJobTest, RootAndAUserAtOnce) {
    const std::optional<testfiles::User> user = testfiles::secondUser("tkw-replace");
    if (!user) {
        GTEST_SKIP() << "needs root and a second user";
    }
    ASSERT_EQ(::chmod(m_dir.path().c_str(), 0755), 0);
    if (!testfiles::asUser(*user, [&] { return ::access(m_dir.path().c_str(), X_OK) == 0; })) {
        GTEST_SKIP() << "the second user cannot enter the temporary folder " << m_dir.path();
    }
    const std::string runtime = m_dir / "run";
    makeRuntimeFolder(m_platform, runtime, user->uid, user->gid);
    {
        RunLock rootLock;
        ASSERT_EQ(rootLock.lockRun(1, {}), RunLock::State::Held);
    }
    const std::string rootLockFile = runtime + "/" + RunLock::kFileName;
    EXPECT_TRUE(testfiles::asUser(*user, [&] {
        const int fd = ::open(rootLockFile.c_str(), O_RDONLY | O_NONBLOCK);
        return fd < 0 && errno == EACCES;
    }));

    struct Case {
        const char* what;
        double maxWait;  // how long root's run waits
        int32_t result;
    };
    // The user's run lets go once root's run says that it waits, or never.
    const Case cases[] = {
        {"the user's run ends in time", 60, kUpdateOK},
        {"the user's run holds on", 0.5, kUpdateErrorBusy},
    };
    for (const Case& c : cases) {
        resetCase();
        // The user's font in the user's folder.
        const std::string path = install();
        ASSERT_EQ(::chown((m_dir / "fonts").c_str(), user->uid, user->gid), 0);
        ASSERT_EQ(::chown(path.c_str(), user->uid, user->gid), 0);
        const Bytes expected = applied(path);
        LockPipes pipes;
        const pid_t holder = holdRunLock(user, pipes);
        ASSERT_TRUE(pipes.awaitReady()) << c.what;
        UpdateRun run({path});
        int waits = 0;
        if (c.result == kUpdateOK) {
            run.setLockWait(c.maxWait, &LockPipes::waiting, &pipes);
        } else {
            run.setLockWait(c.maxWait, [](void* data) { ++*static_cast<int*>(data); }, &waits);
        }
        EXPECT_EQ(run.run(nullptr, nullptr), c.result) << c.what;
        EXPECT_EQ(pipes.waits + waits, 1) << c.what;
        if (c.result == kUpdateOK) {
            EXPECT_TRUE(exitedWell(holder)) << c.what;
            EXPECT_EQ(testfiles::readBytes(path), expected) << c.what;
        } else {
            EXPECT_EQ(run.failedPath(), path) << c.what;
            EXPECT_EQ(run.failure().step, UpdateStep::Lock) << c.what;
            EXPECT_TRUE(unchanged(path)) << c.what;
            ::kill(holder, SIGKILL);
            ::waitpid(holder, nullptr, 0);
        }
        EXPECT_TRUE(temporaryFiles().empty()) << c.what;
        EXPECT_EQ(fontFolder(), std::vector<std::string>{weightTarget("R")}) << c.what;
    }
}

// A user who holds her own lock delays only her own fonts: root's run
// revises the fonts of the other user and its own first, then comes back to
// hers within the same bound; if she holds on, only hers end as busy.
TEST_F(UpdateJobTest, AHeldUserLockDelaysOnlyThatUsersFonts) {
    const std::optional<testfiles::User> holder = testfiles::secondUser("tkw-replace");
    const std::optional<testfiles::User> other = testfiles::secondUser("tkw-other");
    if (!holder || !other) {
        GTEST_SKIP() << "needs root and two more users";
    }
    ASSERT_EQ(::chmod(m_dir.path().c_str(), 0755), 0);
    if (!testfiles::asUser(*holder, [&] { return ::access(m_dir.path().c_str(), X_OK) == 0; })) {
        GTEST_SKIP() << "the second user cannot enter the temporary folder " << m_dir.path();
    }
    const std::string runtime = m_dir / "run";
    makeRuntimeFolder(m_platform, runtime, holder->uid, holder->gid);
    testfiles::makeFolders(runtime + "/user/" + std::to_string(other->uid));
    ASSERT_EQ(::chown((runtime + "/user/" + std::to_string(other->uid)).c_str(), other->uid,
                      other->gid), 0);
    ASSERT_EQ(::chmod((runtime + "/user/" + std::to_string(other->uid)).c_str(), 0700), 0);

    // Recorded as the run tells them: the order the fonts were begun in.
    struct Order {
        std::vector<size_t> begun;
        static void began(size_t index, void* data) {
            static_cast<Order*>(data)->begun.push_back(index);
        }
    };
    struct Case {
        const char* what;
        double maxWait;
        int32_t result;
    };
    const Case cases[] = {
        {"she lets go once root's run says that it waits", 60, kUpdateOK},
        {"she holds on past the bound", 1.0, kUpdateErrorBusy},
    };
    for (const Case& c : cases) {
        resetCase();
        // Her font sorts first, the other user's next, root's last.
        const struct {
            const char* folder;
            const char* weight;
            std::optional<testfiles::User> owner;
        } fonts[] = {{"a-holder", "R", holder}, {"b-other", "M", other}, {"c-root", "B", {}}};
        std::vector<std::string> paths;
        std::vector<Bytes> expected;
        for (const auto& font : fonts) {
            const std::string folder = m_dir / ("fonts/" + std::string(font.folder));
            const std::string path = folder + "/" + weightTarget(font.weight);
            testfiles::copyFixture("TokiwazaPro-" + std::string(font.weight) + "-1.000.otf", path);
            m_installed[path] = testfiles::readBytes(path);
            if (font.owner) {
                ASSERT_EQ(::chown(folder.c_str(), font.owner->uid, font.owner->gid), 0);
                ASSERT_EQ(::chown(path.c_str(), font.owner->uid, font.owner->gid), 0);
            }
            paths.push_back(path);
            expected.push_back(applied(path, font.weight));
        }
        LockPipes pipes;
        const pid_t holding = holdRunLock(holder, pipes);
        ASSERT_TRUE(pipes.awaitReady()) << c.what;
        UpdateRun run(paths);
        Order order;
        run.setFontWatch(UpdateRun::FontWatch{&Order::began, nullptr, &order});
        int waits = 0;
        if (c.result == kUpdateOK) {
            run.setLockWait(c.maxWait, &LockPipes::waiting, &pipes);
        } else {
            run.setLockWait(c.maxWait, [](void* data) { ++*static_cast<int*>(data); }, &waits);
        }
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(run.run(nullptr, nullptr), c.result) << c.what;
        const double took =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_EQ(pipes.waits + waits, 1) << c.what;
        EXPECT_EQ(testfiles::readBytes(paths[1]), expected[1]) << c.what;
        EXPECT_EQ(testfiles::readBytes(paths[2]), expected[2]) << c.what;
        using Outcome = UpdateRun::Outcome;
        if (c.result == kUpdateOK) {
            EXPECT_TRUE(exitedWell(holding)) << c.what;
            EXPECT_EQ(order.begun, (std::vector<size_t>{1, 2, 0})) << c.what;
            EXPECT_EQ(run.outcomes(),
                      (std::vector<Outcome>{Outcome::Revised, Outcome::Revised, Outcome::Revised}))
                << c.what;
            EXPECT_EQ(testfiles::readBytes(paths[0]), expected[0]) << c.what;
            EXPECT_EQ(run.failedPath(), "") << c.what;
        } else {
            EXPECT_EQ(order.begun, (std::vector<size_t>{1, 2})) << c.what;
            EXPECT_EQ(run.outcomes(),
                      (std::vector<Outcome>{Outcome::Busy, Outcome::Revised, Outcome::Revised}))
                << c.what;
            EXPECT_EQ(run.revisedCount(), 2u) << c.what;
            EXPECT_EQ(run.failedPath(), paths[0]) << c.what;
            EXPECT_EQ(run.failure().step, UpdateStep::Lock) << c.what;
            EXPECT_EQ(run.failure().cause.error, EWOULDBLOCK) << c.what;
            EXPECT_TRUE(unchanged(paths[0])) << c.what;
            // One bound for her lock, however many fonts came between.
            EXPECT_LT(took, c.maxWait + 5) << c.what;
            ::kill(holding, SIGKILL);
            ::waitpid(holding, nullptr, 0);
        }
        EXPECT_TRUE(temporaryFiles().empty()) << c.what;
    }
}

}  // namespace
