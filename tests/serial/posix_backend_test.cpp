// The POSIX backend against a pseudo-terminal pair the test opens itself:
// the test holds the master side and plays the device.
#include "serial/posix_backend.h"

#include "platform/registry.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

using namespace tavrix::serial;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// Each test gets a fresh pty pair and a backend opened on its slave and set to the default line.
class PtyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        int slave = -1;
        char name[256] = {};
        ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
        slavePath = name;
        close(slave);   // the backend opens the slave by its path, as it would a COM port
        // A non-blocking master lets the helpers' reads and writes return at once and loop with
        // sleeps and deadlines.
        fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
        backend = std::make_unique<PosixSerialBackend>(slavePath);
        ASSERT_TRUE(backend->open());
        ASSERT_TRUE(backend->setLine(LineSettings{}));
    }
    void TearDown() override
    {
        // The backend goes first, so its slave descriptor closes while the master is still open.
        backend.reset();
        if (master >= 0)
            close(master);
    }

    void deviceSends(const std::string& bytes)
    {
        // Writes may be partial or refused while the pty buffer is full; the loop resends the rest
        // until every byte is in.
        std::size_t done = 0;
        while (done < bytes.size()) {
            ssize_t n = write(master, bytes.data() + done, bytes.size() - done);
            if (n > 0)
                done += static_cast<std::size_t>(n);
            else
                std::this_thread::sleep_for(1ms);
        }
    }
    // The pty hands bytes over asynchronously: wait, boundedly, for the count.
    int waitForCount(int expected)
    {
        auto deadline = Clock::now() + 2s;
        int n = backend->count();
        while (n < expected && Clock::now() < deadline) {
            std::this_thread::sleep_for(1ms);
            n = backend->count();
        }
        return n;
    }
    // Gathers what the device side receives for up to 2 s and returns whatever arrived, so a short
    // result fails the comparison instead of hanging.
    std::string deviceReads(std::size_t expected)
    {
        std::string got;
        auto deadline = Clock::now() + 2s;
        while (got.size() < expected && Clock::now() < deadline) {
            char buf[256];
            ssize_t n = read(master, buf, sizeof buf);
            if (n > 0)
                got.append(buf, static_cast<std::size_t>(n));
            else
                std::this_thread::sleep_for(1ms);
        }
        return got;
    }

    int master = -1;
    std::string slavePath;
    std::unique_ptr<PosixSerialBackend> backend;
};

TEST_F(PtyTest, LineSettingsAreRawAt2400WithoutFlowControl)
{
    EXPECT_TRUE(backend->isReady());
    // Terminal settings belong to the device, not to a descriptor, so a second open of the slave
    // sees what the backend set.
    int fd = open(slavePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    termios t{};
    ASSERT_EQ(tcgetattr(fd, &t), 0);
    close(fd);
    EXPECT_EQ(cfgetospeed(&t), B2400);
    EXPECT_EQ(cfgetispeed(&t), B2400);
    // Raw input: no line editing, no echo and no signal characters.
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u);
    // No software flow control, no output processing and no hardware handshake, so bytes pass as
    // sent.
    EXPECT_EQ(t.c_iflag & (IXON | IXOFF), 0u);
    EXPECT_EQ(t.c_oflag & OPOST, 0u);
    EXPECT_EQ(t.c_cflag & CRTSCTS, 0u);
    // VMIN and VTIME of 0 make a read return at once with whatever is there, even nothing.
    EXPECT_EQ(t.c_cc[VMIN], 0);
    EXPECT_EQ(t.c_cc[VTIME], 0);
    // A pseudo-terminal reads back 8 bits without parity: no failure, as set above.
}

TEST_F(PtyTest, OpenAndConfigureAgainOnAPortInUseIsFine)
{
    // The port test runs every second on the same port.
    for (int i = 0; i < 3; ++i) {
        // Opening and configuring again while the backend already holds the port must succeed each
        // time.
        EXPECT_TRUE(backend->open());
        EXPECT_TRUE(backend->setLine(LineSettings{})) << i;
        EXPECT_TRUE(backend->isReady());
    }
}

TEST_F(PtyTest, CountReadAndUnread)
{
    deviceSends("abc");
    EXPECT_EQ(waitForCount(3), 3);
    std::uint8_t b = 0;
    ASSERT_TRUE(backend->readByte(b));
    EXPECT_EQ(b, 'a');
    EXPECT_EQ(backend->count(), 2);
    // The put-back byte counts again and is read before 'b' and 'c'.
    ASSERT_TRUE(backend->unreadByte(b));
    EXPECT_EQ(backend->count(), 3);   // counted again
    std::string got;
    while (backend->readByte(b))
        got += static_cast<char>(b);
    EXPECT_EQ(got, "abc");
}

TEST_F(PtyTest, ReadWithNothingWaitingReturnsAtOnceAndLeavesTheByte)
{
    std::uint8_t b = 0x5A;
    auto t0 = Clock::now();
    // 100 empty reads must all fail without waiting; the 500 ms bound catches a read that blocks.
    for (int i = 0; i < 100; ++i)
        EXPECT_FALSE(backend->readByte(b));
    EXPECT_LT(Clock::now() - t0, 500ms);
    EXPECT_EQ(b, 0x5A);
    EXPECT_EQ(backend->count(), 0);
}

TEST_F(PtyTest, ClearDiscardsReceivedAndPutBackBytes)
{
    deviceSends("hello");
    ASSERT_EQ(waitForCount(5), 5);
    // A put-back byte joins the received ones, and clearing the receive side drops both.
    backend->unreadByte('x');
    backend->clear(kDirReceive);
    EXPECT_EQ(backend->count(), 0);
    backend->clear(kDirTransmit);   // nothing pending; must not fail or block
    EXPECT_TRUE(backend->isReady());
}

TEST_F(PtyTest, WritesReachTheDeviceAndTheQueueEmpties)
{
    for (char c : std::string("rbz"))
        ASSERT_TRUE(backend->writeByte(static_cast<std::uint8_t>(c)));
    EXPECT_EQ(deviceReads(3), "rbz");
    // The transmit queue drains asynchronously, so isEmpty is polled for up to 2 s.
    auto deadline = Clock::now() + 2s;
    while (!backend->isEmpty() && Clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    EXPECT_TRUE(backend->isEmpty());
}

// A memory transfer is larger than the kernel's 4 KiB tty buffer; polling the
// count must keep it flowing and count every byte.
TEST_F(PtyTest, TransferLargerThanTheKernelBufferIsCountedWhole)
{
    std::string dump;
    // 7070 bytes of a repeating 16-character pattern, so a lost, doubled or reordered byte shows
    // in the final comparison.
    for (int i = 0; i < 7070; ++i)
        dump += "0123456789ABCDEF"[i % 16];
    std::size_t sent = 0;
    auto deadline = Clock::now() + 5s;
    while (sent < dump.size() && Clock::now() < deadline) {
        // Chunks of at most 512 bytes, retried when refused, while the backend's count keeps
        // draining the pty.
        ssize_t n = write(master, dump.data() + sent, std::min<std::size_t>(512, dump.size() - sent));
        if (n > 0)
            sent += static_cast<std::size_t>(n);
        backend->count();   // the caller's polling
        std::this_thread::sleep_for(1ms);
    }
    ASSERT_EQ(sent, dump.size());
    EXPECT_EQ(waitForCount(7070), 7070);
    std::string got;
    std::uint8_t b;
    // Reading the whole transfer back in order shows nothing was dropped.
    while (backend->readByte(b))
        got += static_cast<char>(b);
    EXPECT_EQ(got, dump);
}

TEST_F(PtyTest, FarEndClosingFailsQuietly)
{
    deviceSends("xy");
    ASSERT_EQ(waitForCount(2), 2);
    // Closing the master hangs up the slave; master becomes -1 so TearDown does not close it
    // again.
    close(master);
    master = -1;

    auto t0 = Clock::now();
    EXPECT_FALSE(backend->isReady());
    // What arrived before the hang-up can still be read.
    std::uint8_t b = 0;
    std::string got;
    while (backend->readByte(b))
        got += static_cast<char>(b);
    // Bytes received before the hang-up can still be read.
    EXPECT_EQ(got, "xy");
    EXPECT_EQ(backend->count(), 0);
    EXPECT_FALSE(backend->writeByte('b'));
    EXPECT_TRUE(backend->isEmpty());
    backend->clear(kDirReceive);
    EXPECT_FALSE(backend->setLine(LineSettings{}));
    EXPECT_FALSE(backend->open());   // the slave has gone with its master
    EXPECT_FALSE(backend->isReady());
    // None of the calls after the hang-up may block; together they stay under 1 s.
    EXPECT_LT(Clock::now() - t0, 1s);
}

TEST(PosixBackend, MissingDeviceAndNonTerminal)
{
    // Every call on a port that never opened fails, and a failed read leaves its byte alone.
    PosixSerialBackend missing(std::string("/dev/ttyNoSuchPort"));
    EXPECT_FALSE(missing.open());
    EXPECT_FALSE(missing.isReady());
    EXPECT_EQ(missing.count(), 0);
    std::uint8_t b = 7;
    EXPECT_FALSE(missing.readByte(b));
    EXPECT_EQ(b, 7);
    EXPECT_FALSE(missing.writeByte('s'));

    tavrix::test::TempDir dir;
    tavrix::test::writeFile(dir.file("plain"), "not a tty");
    PosixSerialBackend plain(dir.file("plain"));
    // A regular file is no terminal, so open fails.
    EXPECT_FALSE(plain.open());
}

// What the port test sees on paths that are no serial line: nothing
// opens, nothing is configured, the port is not ready.
TEST(SerialPorts, UnopenablePathsAreNeverReady)
{
    tavrix::test::TempDir dir;
    tavrix::test::writeFile(dir.file("plain"), "not a tty");
    struct Case { const char* name; std::string path; };
    // Four paths that are no serial line: a missing file, the null device, a regular file and a
    // directory.
    const Case cases[] = {
        {"missing path", dir.file("ttyNoSuchPort")},
        {"/dev/null", "/dev/null"},
        {"regular file", dir.file("plain")},
        {"directory", dir.path().string()},
    };
    for (const auto& c : cases) {
        tavrix::platform::VirtualClock clock;
        // A fresh clock and port set per case, so no state carries over.
        SerialPorts ports(clock, nullptr);
        ports.attach(0, std::make_unique<PosixSerialBackend>(c.path));
        EXPECT_EQ(ports.SerialOpen(0), 0) << c.name;
        EXPECT_EQ(ports.SerialSetLine(0, LineSettings{}), 0) << c.name;
        EXPECT_EQ(ports.SerialIsReady(0), 0) << c.name;
        EXPECT_EQ(ports.SerialWriteByte(0, 's'), 0) << c.name;
        EXPECT_EQ(ports.SerialCount(0, 0), 0) << c.name;
    }
}

TEST(PortPath, DefaultsToTtySAndFollowsThePortsKey)
{
    tavrix::test::TempDir dir;
    auto reg = tavrix::platform::openSqliteRegistry(dir.file("r.sqlite3"));
    ASSERT_TRUE(reg);
    // Without a store, or with no mapping, port n maps to /dev/ttyS<n>.
    EXPECT_EQ(devicePathForPort(0, nullptr), "/dev/ttyS0");
    EXPECT_EQ(devicePathForPort(3, reg.get()), "/dev/ttyS3");
    auto key = reg->openKey(kPortsKey, tavrix::platform::Registry::Open::Create);
    // Port numbers are zero-based against COM names, so COM4 belongs to port 3.
    key->writeText("COM4", "/dev/ttyUSB0");
    key->writeDword("COM2", 5);   // not a text: ignored
    EXPECT_EQ(devicePathForPort(3, reg.get()), "/dev/ttyUSB0");
    // COM2 holds a number, not a text, so port 1 keeps its default.
    EXPECT_EQ(devicePathForPort(1, reg.get()), "/dev/ttyS1");
}

TEST(SerialPorts, PortMappedInTheStoreOpensThePseudoTerminal)
{
    int master = -1, slave = -1;
    char name[256] = {};
    ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
    close(slave);
    tavrix::test::TempDir dir;
    auto reg = tavrix::platform::openSqliteRegistry(dir.file("r.sqlite3"));
    reg->openKey(kPortsKey, tavrix::platform::Registry::Open::Create)->writeText("COM3", name);

    tavrix::platform::VirtualClock clock;
    // The factory looks ports up in the store, where COM3 maps port 2 to the pty slave.
    SerialPorts ports(clock, posixPortFactory(reg.get()));
    EXPECT_EQ(ports.SerialOpen(2), 1);
    EXPECT_EQ(ports.SerialSetLine(2, LineSettings{}), 1);
    EXPECT_EQ(ports.SerialIsReady(2), 1);
    // Port 3 was never opened, so it is not ready.
    EXPECT_EQ(ports.SerialIsReady(3), 0);   // never opened
    EXPECT_EQ(ports.SerialWriteByte(2, 's'), 1);
    char c = 0;
    auto deadline = Clock::now() + 2s;
    // Waits up to 2 s for the written byte to come out on the master.
    while (read(master, &c, 1) != 1 && Clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    EXPECT_EQ(c, 's');
    ports.SerialDelay(10'000);   // through the clock: no real wait
    // SerialDelay counts milliseconds: 10'000 moves the virtual clock by exactly 10 s.
    EXPECT_EQ(clock.elapsed(), 10s);
    close(master);
}

} // namespace
