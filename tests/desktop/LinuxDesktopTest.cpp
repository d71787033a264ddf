// The Linux desktop platform with real parts: processes read from /proc,
// names from the file system, and the restart request over D-Bus to a
// stand-in for logind on a private bus.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QProcess>
#include <filesystem>

#include "app/MainCtrl.h"
#include "platform/desktop/LinuxDesktop.h"
#include "tests/desktop/PrivateBus.h"
#include "tests/gui/FakeDesktop.h"
#include "tests/support/TestFiles.h"

namespace {

// Starts a copy of sleep(1) at `path` (its folders made first).
class SleepingProcess {
  public:
    explicit SleepingProcess(const std::string& path) {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        // A copy and not a link: /proc shows the resolved path of a running program, so a link
        // would appear as the sleep it points to. copy_file throws when the target exists, so each
        // path serves once.
        std::filesystem::copy_file("/bin/sleep", path);
        m_process.start(QString::fromStdString(path), {QStringLiteral("60")});
        m_bStarted = m_process.waitForStarted(10000);
    }
    ~SleepingProcess() { stop(); }
    void stop() {
        // The destructor calls stop() again after an explicit call; the check makes that second
        // run do nothing.
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            // Waiting also collects the ended child, so a scan straight after stop() does not meet
            // it.
            m_process.waitForFinished(10000);
        }
    }
    bool started() const { return m_bStarted; }
    uint32_t pid() const { return static_cast<uint32_t>(m_process.processId()); }

  private:
    QProcess m_process;
    bool m_bStarted = false;
};

}  // namespace

TEST(LinuxDesktop, ListsOnlyLiveProcessesThatAreNotKernelThreads) {
    const struct {
        // The program name stands in brackets and may itself hold spaces and brackets, so the
        // fields have to be counted from the last ")": in "(a) b) (c) S 1" the state is S. The
        // seventh field after the name is the flags; 4194304 is 0x400000 and lacks the kernel
        // thread bit 0x200000, which 2129984 has. The Z and X lines lack that bit too, so their
        // state rules them out. A line cut before the flags, or without brackets, is not listed.
        const char* stat;
        bool bListed;
    } cases[] = {
        {"1234 (sleep) S 1 1234 1234 0 -1 4194304 100 0 0 0", true},
        {"1234 (Font Book) R 1 1234 1234 0 -1 4194560 100 0 0 0", true},
        {"1234 (a) b) (c) S 1 1234 1234 0 -1 4194304 100 0 0 0", true},
        {"2 (kthreadd) S 0 0 0 0 -1 2129984 0 0 0 0", false},  // 0x208040: kernel thread
        {"1234 (gone) Z 1 1234 1234 0 -1 4227084 0 0 0 0", false},
        {"1234 (gone) X 1 1234 1234 0 -1 4227084 0 0 0 0", false},
        {"1234 (cut) S 1 1234", false},
        {"1234 sleep S 1 1234 1234 0 -1 4194304", false},
        {"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LinuxDesktop::isListedProcessStat(c.stat), c.bListed) << c.stat;
    }
}

TEST(LinuxDesktop, BundleIsTheNearestAppFolderElseTheProgram) {
    // The nearest folder ending in ".app" counts: above "inner" come MacOS, Contents and then
    // Inner.app, so Outer.app is not reached. The program's own name does not count, nor does
    // ".apps".
    const struct {
        const char* executable;
        const char* bundle;
    } cases[] = {
        {"/Applications/Font Book.app/Contents/MacOS/Font Book", "/Applications/Font Book.app"},
        {"/opt/Outer.app/Contents/Helpers/Inner.app/Contents/MacOS/inner",
         "/opt/Outer.app/Contents/Helpers/Inner.app"},
        {"/usr/bin/sleep", "/usr/bin/sleep"},
        {"/usr/bin/viewer.app", "/usr/bin/viewer.app"},  // a program, not a folder
        {"/srv/Font Book.apps/bin/x", "/srv/Font Book.apps/bin/x"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LinuxDesktop::bundleLocationForExecutable(c.executable), c.bundle)
            << c.executable;
    }
}

TEST(LinuxDesktop, CatalogueNameOfAFileSystemItem) {
    TempDir folder;
    LinuxDesktop desktop;
    testfiles::writeText(folder / "フォント.app", "");
    // The byte 0xFF occurs nowhere in UTF-8, though Linux takes it in a file name, so this item
    // exists but has no UTF-16 name to give.
    testfiles::writeText(folder / "bad\xff.app", "");

    HFSUniStr255 name;
    ASSERT_EQ(desktop.FSGetCatalogInfo(FSRef{folder / "フォント.app"}, kFSCatInfoNone, nullptr,
                                       &name, nullptr, nullptr),
              noErr);
    // The length counts UTF-16 units: 8 here, from 16 bytes of UTF-8.
    EXPECT_EQ(std::u16string(name.unicode, name.length), u"フォント.app");
    EXPECT_EQ(desktop.FSGetCatalogInfo(FSRef{folder / "missing.app"}, kFSCatInfoNone, nullptr,
                                       &name, nullptr, nullptr),
              fnfErr);
    EXPECT_EQ(desktop.FSGetCatalogInfo(FSRef{folder / "bad\xff.app"}, kFSCatInfoNone, nullptr,
                                       &name, nullptr, nullptr),
              paramErr);
}

TEST(LinuxDesktop, ProcessListHoldsThisProcessWithItsProgram) {
    LinuxDesktop desktop;
    ProcessSerialNumber psn{0, kNoProcess};
    bool bSelf = false;
    uint32_t previous = 0;
    while (desktop.GetNextProcess(psn) == noErr) {
        EXPECT_EQ(psn.highLongOfPSN, 0u);
        // Strictly rising process ids mean that no process comes twice and that the loop must end.
        EXPECT_GT(psn.lowLongOfPSN, previous);
        previous = psn.lowLongOfPSN;
        if (psn.lowLongOfPSN == static_cast<uint32_t>(::getpid())) {
            bSelf = true;
            FSRef location;
            ASSERT_EQ(desktop.GetProcessBundleLocation(psn, location), noErr);
            // Holds while the test program does not itself lie in an ".app" folder, which would be
            // its location instead.
            EXPECT_EQ(location.path, std::filesystem::read_symlink("/proc/self/exe").string());
        }
    }
    EXPECT_TRUE(bSelf);
}

TEST(LinuxDesktop, LaunchGuardSeesARunningFontBookBundle) {
    TempDir folder;
    LinuxDesktop desktop;
    ScopedDesktop scoped(desktop);
    MainCtrl ctrl;
    // With a Font Book already running on the machine the checks below would prove nothing.
    ASSERT_FALSE(ctrl.isFontBookRunning());

    {
        // The program is called "Font Book" but its folder is in lower case: the guard goes by the
        // bundle's name. The block ends this process before the next one starts.
        SleepingProcess other(folder / "font book.app/Contents/MacOS/Font Book");
        ASSERT_TRUE(other.started());
        EXPECT_FALSE(ctrl.isFontBookRunning());
    }
    SleepingProcess fontBook(folder / "Font Book.app/Contents/MacOS/Font Book");
    ASSERT_TRUE(fontBook.started());
    EXPECT_TRUE(ctrl.isFontBookRunning());
    fontBook.stop();
    EXPECT_FALSE(ctrl.isFontBookRunning());
}

// --- Restart request over D-Bus -------------------------------------------------

namespace {

OSErr sendRestart(const std::string& busAddress, AEEventID eventID = kAERestart,
                  ProcessSerialNumber target = kPSNOfSystemProcess) {
    LinuxDesktop desktop(busAddress);
    AEAddressDesc address;
    AppleEvent event;
    AppleEvent reply;
    // EXPECT and not ASSERT, since gtest's ASSERT returns without a value and this function gives
    // back a status.
    EXPECT_EQ(desktop.AECreateDesc(typeProcessSerialNumber, &target, sizeof target, address),
              noErr);
    EXPECT_EQ(desktop.AECreateAppleEvent(kCoreEventClass, eventID, address, kAutoGenerateReturnID,
                                         kAnyTransactionID, event),
              noErr);
    return desktop.AESend(event, &reply, kAENoReply, kAENormalPriority, kAEDefaultTimeout, nullptr,
                          nullptr);
}

}  // namespace

TEST(LinuxDesktopRestart, AsksLogindCanRebootThenRebootInteractively) {
    PrivateBus bus;
    ASSERT_FALSE(bus.address().empty()) << "dbus-daemon did not start";
    ASSERT_TRUE(bus.serveLogind());

    EXPECT_EQ(sendRestart(bus.address()), noErr);
    EXPECT_EQ(bus.logind->canRebootCalls.load(), 1);
    EXPECT_EQ(bus.logind->rebootCalls.load(), 1);
    EXPECT_TRUE(bus.logind->bInteractive.load());

    // "challenge": polkit will ask, so the request still goes.
    bus.logind->canRebootAnswer = QStringLiteral("challenge");
    EXPECT_EQ(sendRestart(bus.address()), noErr);
    EXPECT_EQ(bus.logind->rebootCalls.load(), 2);

    for (const char* refused : {"no", "na"}) {
        bus.logind->canRebootAnswer = QString::fromLatin1(refused);
        EXPECT_EQ(sendRestart(bus.address()), kDesktopRebootRefused) << refused;
    }
    EXPECT_EQ(bus.logind->rebootCalls.load(), 2);

    // Other events, or another target, reach nobody.
    EXPECT_EQ(sendRestart(bus.address(), fourCharCode("quit")), errAEEventNotHandled);
    EXPECT_EQ(sendRestart(bus.address(), kAERestart, ProcessSerialNumber{0, 2}), procNotFound);
    // The four questions come from the first request, "challenge", "no" and "na"; the last two
    // requests were turned down before logind was asked.
    EXPECT_EQ(bus.logind->canRebootCalls.load(), 4);
}

TEST(LinuxDesktopRestart, BusErrorsAreTheStatus) {
    PrivateBus bus;
    ASSERT_FALSE(bus.address().empty()) << "dbus-daemon did not start";
    // Nobody serves logind on this bus.
    EXPECT_EQ(sendRestart(bus.address()), kDesktopBusError);
    // No bus at all.
    TempDir folder;
    EXPECT_EQ(sendRestart(unixPathAddress(folder / "no-bus")), kDesktopBusUnavailable);
}

