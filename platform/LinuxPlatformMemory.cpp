// Memory of the Linux platform: images in anonymous mappings, and views of
// a file's bytes, mapped or copied.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <utility>

#include "platform/FileDescriptor.h"
#include "platform/LinuxFileAccess.h"
#include "platform/LinuxPlatform.h"

Status LinuxPlatform::allocateImage(MemoryBlock& block, size_t size) {
    if (Status reserved = LinuxPlatform::reserveImage(block, size); !reserved) {
        return reserved;
    }
    // Every page of an image is written: fault them all in with one call
    // rather than one fault at a time. A kernel without it (before 5.14)
    // faults them as they are written.
    if (size > 0) {
        ::madvise(block.data(), size, MADV_POPULATE_WRITE);
    }
    return {};
}

Status LinuxPlatform::reserveImage(MemoryBlock& block, size_t size) {
    if (size == 0) {
        block = MemoryBlock();
        return {};
    }
    // A private anonymous mapping: its pages are zero when first touched,
    // and small pages keep that first touch cheap on a machine whose memory
    // the host has taken back while it idled. Not faulted in here: a page is
    // taken only when it is first written, and one only read maps the
    // system's shared zero page.
    void* address =
        ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (address == MAP_FAILED) {
        return LinuxFileAccess::failed("mmap");
    }
    block = MemoryBlock::fromMapping(address, size, size, true);
    return {};
}

Status LinuxPlatform::viewOpenFile(const FileHandle& handle, MemoryBlock& block) {
    return viewDescriptor(handle.descriptor(), block);
}

Status LinuxPlatform::viewDescriptor(int handle, MemoryBlock& block) {
    struct stat st {};
    if (handle < 0) {
        return LinuxFileAccess::refused(EBADF, "fstat");
    }
    if (::fstat(handle, &st) != 0) {
        return LinuxFileAccess::failed("fstat");
    }
    if (!S_ISREG(st.st_mode) || st.st_size < 0) {
        return LinuxFileAccess::refused(LinuxFileAccess::notRegularError(st.st_mode), "fstat");
    }
    if (static_cast<uint64_t>(st.st_size) > SIZE_MAX / 2) {
        return LinuxFileAccess::refused(EFBIG, "fstat");
    }
    const auto size = static_cast<size_t>(st.st_size);
    if (size == 0) {
        block = MemoryBlock();
        return {};
    }
    // A mapped file that shrinks under the mapping faults on the next read of
    // what is gone. Only root and the file's owner can change a file that
    // no group or other may write, so only such a file of root's or of ours
    // is mapped.
    const bool bTrusted =
        (st.st_uid == 0 || st.st_uid == ::geteuid()) && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
    if (bTrusted) {
        void* address = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, handle, 0);
        if (address != MAP_FAILED) {
            // Every byte of a view is read: map all of its pages with one
            // call. Otherwise each first read of a page faults on its own,
            // and a copy straight out of a page not yet touched (pwritev
            // from the view) faults page by page inside the kernel, which
            // on the first run after an idle pause costs several times the
            // copy. A kernel without it (before 5.14) is asked to read the
            // file ahead instead.
            if (::madvise(address, size, MADV_POPULATE_READ) != 0) {
                ::madvise(address, size, MADV_WILLNEED);
            }
            block = MemoryBlock::fromMapping(address, size, size, false);
            return {};
        }
    }
    MemoryBlock copy;
    if (Status allocated = allocateImage(copy, size); !allocated) {
        return allocated;
    }
    size_t done = 0;
    if (Status read = LinuxFileAccess::preadUpTo(handle, copy.data(), size, 0, done); !read) {
        return read;
    }
    if (done != size) {
        // It shrank since fstat: the view would not be the file.
        return LinuxFileAccess::refused(ENODATA, "pread");
    }
    block = std::move(copy);
    return {};
}

Status LinuxPlatform::viewFile(const std::string& path, MemoryBlock& block) {
    struct stat st {};
    int opened = -1;
    const Status open = LinuxFileAccess::openRegularFile(AT_FDCWD, path.c_str(), 0, st, opened);
    FileDescriptor fd(opened);
    if (!open) {
        return open;
    }
    return viewDescriptor(fd.get(), block);
}
