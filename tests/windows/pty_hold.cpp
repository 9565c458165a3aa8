// A silent far end for a serial port under Wine: opens a pseudo-terminal,
// prints its device path, and appends every byte the other side sends to
// the file named by its argument, until it is ended. Built and run by
// scripts/test-windows.sh on Linux.
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0)
        return 1;
    const char* name = ::ptsname(master);
    if (!name)
        return 1;
    // Kept open, so that the other side closing its end does not hang up.
    const int slave = ::open(name, O_RDWR | O_NOCTTY);
    if (slave < 0)
        return 1;
    std::printf("%s\n", name);
    std::fflush(stdout);
    std::FILE* out = std::fopen(argv[1], "ab");
    if (!out)
        return 1;
    char buf[256];
    for (;;) {
        const ssize_t n = ::read(master, buf, sizeof buf);
        if (n > 0) {
            std::fwrite(buf, 1, static_cast<std::size_t>(n), out);
            std::fflush(out);
        } else {
            ::usleep(50 * 1000);
        }
    }
}
