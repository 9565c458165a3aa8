// quirnsim in real time: the built program on a pseudo-terminal, talked to
// through the POSIX serial backend as a program talks to the device.
#include "serial/posix_backend.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace tavrix;
using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

namespace {

// The build's program folder: TAVRIX_BIN, or bin/ beside the tests' folder.
std::filesystem::path binFolder()
{
    // A non-empty TAVRIX_BIN wins; otherwise the test program's own path, read through /proc,
    // gives the folder above its folder, and bin below that.
    if (const char* bin = std::getenv("TAVRIX_BIN"); bin && *bin)
        return bin;
    return std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "bin";
}

// Runs the built quirnsim as a child process whose standard error goes into a pipe that the test
// reads; the destructor stops the child and closes the pipe.
class Quirnsim {
public:
    explicit Quirnsim(std::vector<std::string> args)
    {
        const std::string program = (binFolder() / "quirnsim").string();
        int err[2];
        // Without a pipe no child is started: pid_ stays -1, so stop() returns -1 at once.
        if (::pipe(err) != 0)
            return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(err[1], 2);
            ::close(err[0]);
            ::close(err[1]);
            // After the fork the child has its own copy of program and args, so pointers into them
            // stay valid until execv.
            std::vector<char*> argv{const_cast<char*>(program.c_str())};
            for (auto& a : args)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execv(program.c_str(), argv.data());
            ::_exit(127);
        }
        ::close(err[1]);
        // The parent closes the write end, so a read returns 0 once the child exits and closes its
        // standard error.
        stderr_ = err[0];
    }
    ~Quirnsim()
    {
        stop();
        if (stderr_ >= 0)
            ::close(stderr_);
    }
    // Reads its standard error until a line containing `text` or the deadline.
    bool waitFor(const std::string& text, std::chrono::milliseconds within = 5s)
    {
        const auto deadline = SteadyClock::now() + within;
        // Output collected by earlier calls is searched too, so text already seen satisfies a
        // later call at once.
        while (output_.find(text) == std::string::npos) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now());
            pollfd p{stderr_, POLLIN, 0};
            if (left <= 0ms || ::poll(&p, 1, static_cast<int>(left.count())) <= 0)
                return false;
            char buf[256];
            const ssize_t n = ::read(stderr_, buf, sizeof buf);
            // End of file (the child has gone) or a read error ends the wait without a match.
            if (n <= 0)
                return false;
            output_.append(buf, static_cast<std::size_t>(n));
        }
        return true;
    }
    // SIGTERM, then its exit status (-1 if it does not end within 5 s).
    int stop()
    {
        // A child already stopped gives back the status recorded then.
        if (pid_ <= 0)
            return status_;
        ::kill(pid_, SIGTERM);
        const auto deadline = SteadyClock::now() + 5s;
        int status = 0;
        while (::waitpid(pid_, &status, WNOHANG) == 0) {
            // After 5 s without an exit the child is killed and reaped, so no zombie is left.
            if (SteadyClock::now() > deadline) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, &status, 0);
                status_ = -1;
                pid_ = -1;
                return status_;
            }
            std::this_thread::sleep_for(10ms);
        }
        pid_ = -1;
        // An ending by a signal, SIGTERM included, also counts as -1.
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return status_;
    }
    const std::string& output() const { return output_; }

private:
    pid_t pid_ = -1;
    int stderr_ = -1;
    int status_ = -1;
    std::string output_;
};

// Everything the port received within `d`.
std::string readFor(serial::SerialPorts& ports, std::chrono::milliseconds d)
{
    // With the system clock this waits in real time before taking exactly the bytes counted after
    // the wait.
    ports.SerialDelay(static_cast<int>(d.count()));
    std::string got;
    std::uint8_t b = 0;
    for (int n = ports.SerialCount(0, 0); n > 0; --n)
        if (ports.SerialReadByte(0, &b) == 1)
            got.push_back(static_cast<char>(b));
    return got;
}

TEST(Quirnsim, AnswersStatusAndVersionOverAPseudoTerminal)
{
    test::TempDir dir;
    const std::string link = dir.file("tavrix0");
    const std::string listing = dir.file("memory.dat");
    std::ofstream(listing) << "TAVRIX Protokoll\n0000: 01 02\n";

    struct Case {
        std::vector<std::string> flags;
        std::string statusPrefix;   // what "s" answers begins with
        std::string version;        // what "v" answers
    } cases[] = {
        {{"--usb"}, "", "\r\nV 9.99\r\n"},
        {{"--online", "--interval", "10"}, "S000A", ""},
    };
    for (const Case& c : cases) {
        // The microcode is passed with backslash escapes as literal text; the version answer
        // expected below holds a real CR LF.
        std::vector<std::string> args{"--link", link, "--listing", listing, "--microcode", "\\r\\nV 9.99\\r\\n"};
        args.insert(args.end(), c.flags.begin(), c.flags.end());
        Quirnsim sim(args);
        // The startup line names the link and the pseudo-terminal it points to.
        ASSERT_TRUE(sim.waitFor("quirnsim: serving on " + link + " -> /dev/pts/")) << sim.output();
        ASSERT_TRUE(std::filesystem::is_symlink(link));

        serial::SerialPorts ports(platform::SystemClock::instance(), nullptr);
        ports.attach(0, std::make_unique<serial::PosixSerialBackend>(link));
        ASSERT_EQ(ports.SerialOpen(0), 1);
        ASSERT_EQ(ports.SerialSetLine(0, serial::LineSettings{}), 1);
        // Anything received before the requests is dropped, so only their answers are read.
        ports.SerialClear(0, 0);

        ports.SerialWriteByte(0, 's');
        const std::string status = readFor(ports, 300ms);
        // Without --online the status request gets no answer; online it gets 17 characters
        // starting with the 10 s interval, 000A, while 'v' gets none.
        if (c.statusPrefix.empty()) {
            EXPECT_EQ(status, "");
        } else {
            EXPECT_EQ(status.size(), 17u);
            EXPECT_EQ(status.rfind(c.statusPrefix, 0), 0u) << status;
        }
        ports.SerialWriteByte(0, 'v');
        EXPECT_EQ(readFor(ports, 300ms), c.version);

        ports.attach(0, nullptr);
        EXPECT_EQ(sim.stop(), 0);
        // symlink_status checks the link itself, so even a link left dangling would fail the
        // check.
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(link)));
    }
}

TEST(Quirnsim, ChatterComesUnasked)
{
    test::TempDir dir;
    const std::string link = dir.file("tavrix0");
    Quirnsim sim({"--link", link, "--chatter", "0.05"});
    ASSERT_TRUE(sim.waitFor("quirnsim: serving on " + link + " -> /dev/pts/")) << sim.output();
    serial::SerialPorts ports(platform::SystemClock::instance(), nullptr);
    ports.attach(0, std::make_unique<serial::PosixSerialBackend>(link));
    ASSERT_EQ(ports.SerialOpen(0), 1);
    ASSERT_EQ(ports.SerialSetLine(0, serial::LineSettings{}), 1);
    ports.SerialClear(0, 0);
    // One filler character every 50 ms, none of them a record letter.
    const std::string noise = readFor(ports, 1000ms);
    // At 0.05 s one filler character should come every 50 ms, about 20 per second; the bounds
    // allow for real-time scheduling.
    EXPECT_GE(noise.size(), 10u);
    EXPECT_LE(noise.size(), 30u);
    EXPECT_EQ(noise.find_first_not_of("#~%*?!@^"), std::string::npos) << noise;
    ports.attach(0, nullptr);
    EXPECT_EQ(sim.stop(), 0);
}

TEST(Quirnsim, RefusesToReplaceAFile)
{
    test::TempDir dir;
    const std::string link = dir.file("tavrix0");
    std::ofstream(link) << "mine";
    // The link path is an existing regular file, which quirnsim must leave as it is.
    Quirnsim sim({"--link", link, "--listing", link});
    sim.waitFor("not replacing");
    // Exit status 1, and the file keeps its content.
    EXPECT_EQ(sim.stop(), 1);
    EXPECT_EQ(test::readFile(link), "mine");
}

} // namespace
