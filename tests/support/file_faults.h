// File writes that fail on purpose: the n-th write, sync, folder sync or
// close (counted from 1 while the object is in place) fails with the given
// error, as a full disk makes it fail. Syncs are those of a file alone
// (fsync) and those of a batch's file system (syncfs), counted together.
#pragma once

#include "platform/files.h"

#include <cerrno>

namespace tavrix::test {

class FailingFileCalls : public platform::FileCalls {
public:
    enum class Step { Write, Sync, FolderSync, Close };

    FailingFileCalls(Step step, int at, int error = ENOSPC) : step_(step), at_(at), error_(error), scope_(*this) {}

    ssize_t write(int fd, const void* data, std::size_t size) override
    {
        // The failing write first stores part of its bytes, as a disk that
        // fills up in the middle of a write does.
        if (fails(Step::Write, ++writes) && size > 1)
            platform::FileCalls::write(fd, data, size / 2);
        if (fails(Step::Write, writes)) {
            errno = error_;
            return -1;
        }
        return platform::FileCalls::write(fd, data, size);
    }
    int fsync(int fd) override
    {
        if (fails(Step::Sync, ++syncs)) {
            errno = error_;
            return -1;
        }
        return platform::FileCalls::fsync(fd);
    }
    int syncFileSystem(int fd) override
    {
        if (fails(Step::Sync, ++syncs)) {
            errno = error_;
            return -1;
        }
        return platform::FileCalls::syncFileSystem(fd);
    }
    int syncFolder(int fd) override
    {
        if (fails(Step::FolderSync, ++folderSyncs)) {
            errno = error_;
            return -1;
        }
        return platform::FileCalls::syncFolder(fd);
    }
    int close(int fd) override
    {
        const int result = platform::FileCalls::close(fd);
        if (fails(Step::Close, ++closes)) {
            errno = error_;
            return -1;
        }
        return result;
    }

    int writes = 0, syncs = 0, folderSyncs = 0, closes = 0;

private:
    bool fails(Step step, int count) const { return step == step_ && count == at_; }

    Step step_;
    int at_;
    int error_;
    platform::ScopedFileCalls scope_;
};

// Every write fails, as on a disk that is full, while the object is in place.
class FullDiskFileCalls : public platform::FileCalls {
public:
    FullDiskFileCalls() : scope_(*this) {}
    ssize_t write(int, const void*, std::size_t) override
    {
        errno = ENOSPC;
        return -1;
    }

private:
    platform::ScopedFileCalls scope_;
};

// Counts the calls without failing any.
class CountingFileCalls : public FailingFileCalls {
public:
    CountingFileCalls() : FailingFileCalls(Step::Write, 0) {}
};

} // namespace tavrix::test
