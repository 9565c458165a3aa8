// A full disk for SQLite: a VFS over the system's that lets a number of
// writes through and then refuses every further one with SQLITE_FULL.
// Installed as the default for the connections opened while it lives.
#pragma once

#include <sqlite3.h>

#include <atomic>

namespace tavrix::test {

// Every instance shares the counters and the saved system VFS, which live in function-local
// statics because the I/O callbacks get only a sqlite3_file pointer. Each constructor resets the
// counters.
class FullDiskVfs {
public:
    explicit FullDiskVfs(int writesAllowed)
    {
        // left() is the number of xWrite calls still let through. refusedCount restarts at zero so
        // that refused() reports only what happened since this instance was made.
        left() = writesAllowed;
        refusedCount() = 0;
        // sqlite3_vfs_find(nullptr) yields the current default VFS. It is copied whole, so every
        // VFS method except xOpen keeps the system's behaviour.
        base() = sqlite3_vfs_find(nullptr);
        vfs_ = *base();
        vfs_.zName = "tavrix-full-disk";
        // SQLite allocates szOsFile bytes per open file: the File header, then room for the system
        // VFS's own file object, which open() places right after the header. For example, a
        // 16-byte header plus a 120-byte system object needs 136 bytes.
        vfs_.szOsFile = static_cast<int>(sizeof(File)) + base()->szOsFile;
        vfs_.xOpen = open;
        // The 1 makes this VFS the default, so connections that name no VFS go through it.
        sqlite3_vfs_register(&vfs_, 1);
    }
    ~FullDiskVfs()
    {
        // The system VFS is made the default again before this one leaves the list, so later
        // connections reach the real disk.
        sqlite3_vfs_register(base(), 1);
        sqlite3_vfs_unregister(&vfs_);
    }
    FullDiskVfs(const FullDiskVfs&) = delete;
    FullDiskVfs& operator=(const FullDiskVfs&) = delete;

    int refused() const { return refusedCount(); }

private:
    // head must stay the first member, because SQLite passes the methods a pointer to head and
    // real() casts that pointer back to File.
    struct File {
        sqlite3_file head;
        sqlite3_file* real;
    };

    static std::atomic<int>& left()
    {
        static std::atomic<int> n{0};
        return n;
    }
    static std::atomic<int>& refusedCount()
    {
        static std::atomic<int> n{0};
        return n;
    }
    static sqlite3_vfs*& base()
    {
        static sqlite3_vfs* b = nullptr;
        return b;
    }
    static sqlite3_file* real(sqlite3_file* f) { return reinterpret_cast<File*>(f)->real; }

    static int write(sqlite3_file* f, const void* data, int amount, sqlite3_int64 offset)
    {
        // fetch_sub returns the value from before the decrement. With writesAllowed 2, the first
        // two calls see 2 and 1 and pass. The third sees 0 and is refused, and the counter keeps
        // falling, so every later write is refused too.
        if (left().fetch_sub(1) <= 0) {
            ++refusedCount();
            return SQLITE_FULL;
        }
        return real(f)->pMethods->xWrite(real(f), data, amount, offset);
    }

    static const sqlite3_io_methods& methods()
    {
        static const sqlite3_io_methods m = [] {
            sqlite3_io_methods w{};
            // Version 2 covers the shared-memory methods that WAL mode uses, but not the version 3
            // memory-map methods, which stay unset.
            w.iVersion = 2;
            // Each method except xWrite unwraps the File and forwards to the real file unchanged.
            w.xClose = [](sqlite3_file* f) { return real(f)->pMethods->xClose(real(f)); };
            w.xRead = [](sqlite3_file* f, void* d, int n, sqlite3_int64 o) { return real(f)->pMethods->xRead(real(f), d, n, o); };
            w.xWrite = write;
            w.xTruncate = [](sqlite3_file* f, sqlite3_int64 s) { return real(f)->pMethods->xTruncate(real(f), s); };
            w.xSync = [](sqlite3_file* f, int flags) { return real(f)->pMethods->xSync(real(f), flags); };
            w.xFileSize = [](sqlite3_file* f, sqlite3_int64* s) { return real(f)->pMethods->xFileSize(real(f), s); };
            w.xLock = [](sqlite3_file* f, int l) { return real(f)->pMethods->xLock(real(f), l); };
            w.xUnlock = [](sqlite3_file* f, int l) { return real(f)->pMethods->xUnlock(real(f), l); };
            w.xCheckReservedLock = [](sqlite3_file* f, int* r) { return real(f)->pMethods->xCheckReservedLock(real(f), r); };
            w.xFileControl = [](sqlite3_file* f, int op, void* a) { return real(f)->pMethods->xFileControl(real(f), op, a); };
            w.xSectorSize = [](sqlite3_file* f) { return real(f)->pMethods->xSectorSize(real(f)); };
            w.xDeviceCharacteristics = [](sqlite3_file* f) { return real(f)->pMethods->xDeviceCharacteristics(real(f)); };
            w.xShmMap = [](sqlite3_file* f, int page, int size, int extend, void volatile** p) {
                return real(f)->pMethods->xShmMap(real(f), page, size, extend, p);
            };
            w.xShmLock = [](sqlite3_file* f, int offset, int n, int flags) {
                return real(f)->pMethods->xShmLock(real(f), offset, n, flags);
            };
            w.xShmBarrier = [](sqlite3_file* f) { real(f)->pMethods->xShmBarrier(real(f)); };
            w.xShmUnmap = [](sqlite3_file* f, int del) { return real(f)->pMethods->xShmUnmap(real(f), del); };
            return w;
        }();
        return m;
    }

    static int open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* f, int flags, int* outFlags)
    {
        auto* file = reinterpret_cast<File*>(f);
        file->real = reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(f) + sizeof(File));
        // The system xOpen fills the embedded real object in place, so no extra allocation or
        // ownership is involved.
        const int rc = base()->xOpen(base(), name, file->real, flags, outFlags);
        // Without methods SQLite calls no xClose on a file that failed to open.
        file->head.pMethods = rc == SQLITE_OK && file->real->pMethods ? &methods() : nullptr;
        return rc;
    }

    sqlite3_vfs vfs_{};
};

} // namespace tavrix::test
