// The link-free folder resolver on real folders and links: the kernel's
// openat2 and the component walk give the same answer for every path.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/FileDescriptor.h"
#include "platform/FolderResolver.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestFiles.h"

namespace {

constexpr FolderResolver::Method kMethods[] = {FolderResolver::Method::kOpenat2,
                                               FolderResolver::Method::kComponents};

const char* methodName(FolderResolver::Method method) {
    return method == FolderResolver::Method::kOpenat2 ? "openat2" : "components";
}

struct Identity {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const Identity&) const = default;
};

Identity identityOf(int fd) {
    struct stat st {};
    EXPECT_EQ(::fstat(fd, &st), 0) << std::strerror(errno);
    return Identity{st.st_dev, st.st_ino};
}

Identity identityAt(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return Identity{st.st_dev, st.st_ino};
}

class FolderResolverTest : public ::testing::Test {
  protected:
    void SetUp() override {
        testfiles::makeFolders(m_dir / "real/sub");
        testfiles::writeText(m_dir / "real/sub/marker", "x");
        testfiles::makeSymlink(m_dir / "real", m_dir / "link");
        testfiles::makeSymlink("sub", m_dir / "real/link-to-sub");
    }

    // What the resolver answers for `path` from `base`, by `method`: 0 and
    // the folder it opened, or the errno of the failure.
    int resolve(int base, const std::string& path, FolderResolver::Method method,
                Identity& opened, bool bSameFileSystem = false) {
        int fd = -1;
        const Status status =
            FolderResolver::open(base, path, FolderResolver::Options{method, bSameFileSystem}, fd);
        if (!status) {
            EXPECT_EQ(fd, -1);
            return status.cause().error;
        }
        const FileDescriptor folder(fd);
        opened = identityOf(folder.get());
        EXPECT_EQ(::fcntl(folder.get(), F_GETFL) & O_ACCMODE, O_RDONLY) << path;
        return 0;
    }

    TempDir m_dir;
};

// A link in any component is refused, the last one too; ".." is the
// parent of the folder reached so far and "." and doubled '/' stay where
// they are; the folder opened is the one the path names.
TEST_F(FolderResolverTest, LinksAreRefusedAndDotDotIsTheParent) {
    const std::string sub = m_dir / "real/sub";
    struct Case {
        std::string path;
        int error;         // 0: it opens
        std::string folder;  // which folder, when it opens
    };
    const Case cases[] = {
        {sub, 0, sub},
        {m_dir / "real//./sub/", 0, sub},
        {m_dir / "real/../real/sub", 0, sub},
        {m_dir / "real/sub/..", 0, m_dir / "real"},
        {"/..", 0, "/"},
        {m_dir / "link/sub", ELOOP, ""},
        {m_dir / "real/link-to-sub", ELOOP, ""},
        {m_dir / "real/link-to-sub/..", ELOOP, ""},
        {m_dir / "real/sub/marker", ENOTDIR, ""},
        {m_dir / "missing", ENOENT, ""},
    };
    for (const FolderResolver::Method method : kMethods) {
        for (const Case& c : cases) {
            Identity opened;
            EXPECT_EQ(resolve(AT_FDCWD, c.path, method, opened), c.error)
                << c.path << " by " << methodName(method);
            if (c.error == 0) {
                EXPECT_EQ(opened, identityAt(c.folder)) << c.path << " by " << methodName(method);
            }
        }
    }
}

// A relative path starts at the base folder, by the same rule; an empty
// one is the base itself.
TEST_F(FolderResolverTest, RelativePathsStartAtTheBase) {
    const FileDescriptor base(::open((m_dir / "real").c_str(), O_RDONLY | O_DIRECTORY));
    ASSERT_GE(base.get(), 0);
    struct Case {
        std::string path;
        int error;
        std::string folder;
    };
    const Case cases[] = {
        {"sub", 0, m_dir / "real/sub"},
        {"", 0, m_dir / "real"},
        {"../real/sub", 0, m_dir / "real/sub"},
        {"link-to-sub", ELOOP, ""},
        {"../link/sub", ELOOP, ""},
    };
    for (const FolderResolver::Method method : kMethods) {
        for (const Case& c : cases) {
            Identity opened;
            EXPECT_EQ(resolve(base.get(), c.path, method, opened), c.error)
                << "'" << c.path << "' by " << methodName(method);
            if (c.error == 0) {
                EXPECT_EQ(opened, identityAt(c.folder)) << c.path;
            }
        }
    }
}

// Kept on one file system, the way down stops where another one is
// mounted: /proc, below "/", is a file system of its own.
TEST_F(FolderResolverTest, TheWayDownCanBeKeptOnOneFileSystem) {
    Identity opened;
    EXPECT_EQ(resolve(AT_FDCWD, m_dir / "real/sub", FolderResolver::Method::kOpenat2, opened, true),
              0);
    EXPECT_EQ(opened, identityAt(m_dir / "real/sub"));
    if (identityAt("/proc").device == identityAt("/").device) {
        GTEST_SKIP() << "/proc is on the root's file system here";
    }
    EXPECT_EQ(resolve(AT_FDCWD, "/proc", FolderResolver::Method::kOpenat2, opened, true), EXDEV);
    EXPECT_EQ(resolve(AT_FDCWD, "/proc", FolderResolver::Method::kOpenat2, opened, false), 0);
}

}  // namespace
