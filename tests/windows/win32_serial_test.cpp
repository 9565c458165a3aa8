// The Win32 serial backend's logic on a stand-in for the port's system
// calls: counts from ClearCommError plus its own queue, reads that never
// wait, put-back bytes, the bounded queue, a vanished device, the line
// settings handed to the DCB.
#include "serial/win32_backend.h"

#include <gtest/gtest.h>

#include <deque>

using namespace tavrix::serial;

namespace {

// State shared by the test and FakeComm: the test fills and inspects it while the backend drives
// it through the fake device.
struct FakeState {
    std::deque<std::uint8_t> driverIn;   // received, still in the driver
    std::string sent;
    // The transmit-queue count that status() reports, which isEmpty() follows.
    std::uint32_t outQueue = 0;
    std::vector<std::string> opened;
    LineSettings configured{};
    // Makes status, read and write fail and configure return false, imitating a device that has
    // gone.
    bool gone = false;
    bool refuseOpen = false;
    // Counts receive purges only; purge(false) changes nothing.
    int purgedRx = 0;
};

// Holds a reference to the state, which must outlive it; in the fixture, state is declared before
// port and so is destroyed after it.
class FakeComm final : public CommDevice {
public:
    explicit FakeComm(FakeState& s) : s_(s) {}
    bool open(const std::string& path) override
    {
        s_.opened.push_back(path);
        return !s_.refuseOpen;
    }
    void close() override {}
    bool configure(const LineSettings& settings) override
    {
        s_.configured = settings;
        return !s_.gone;
    }
    bool status(std::uint32_t& received, std::uint32_t& queued) override
    {
        if (s_.gone)
            return false;
        // Only bytes still in the driver are counted here; anything the backend has already pulled
        // into its own queue is not.
        received = static_cast<std::uint32_t>(s_.driverIn.size());
        queued = s_.outQueue;
        return true;
    }
    // Hands over at most max bytes and returns 0 when the driver is empty, so a read never blocks;
    // -1 signals a vanished device.
    long read(std::uint8_t* into, std::uint32_t max) override
    {
        if (s_.gone)
            return -1;
        long n = 0;
        while (n < static_cast<long>(max) && !s_.driverIn.empty()) {
            into[n++] = s_.driverIn.front();
            s_.driverIn.pop_front();
        }
        return n;
    }
    bool write(std::uint8_t byte) override
    {
        if (s_.gone)
            return false;
        s_.sent += static_cast<char>(byte);
        return true;
    }
    bool purge(bool receive) override
    {
        if (receive) {
            s_.driverIn.clear();
            ++s_.purgedRx;
        }
        return true;
    }

private:
    FakeState& s_;
};

class Win32Serial : public ::testing::Test {
protected:
    FakeState state;
    // The port owns its FakeComm and gets its device path from the lambda each time it opens.
    Win32SerialBackend port{[] { return std::string("\\\\.\\COM3"); }, std::make_unique<FakeComm>(state)};

    void receive(const std::string& bytes)
    {
        for (char c : bytes)
            state.driverIn.push_back(static_cast<std::uint8_t>(c));
    }
};

TEST_F(Win32Serial, OpensTheDeviceNameAndHandsTheLineSettingsOn)
{
    ASSERT_TRUE(port.open());
    // Opening alone leaves the port not ready until setLine configures the line.
    EXPECT_FALSE(port.isReady());   // not configured yet
    ASSERT_TRUE(port.setLine(LineSettings{2400, 7, 1, 'E', 0}));
    EXPECT_TRUE(port.isReady());
    EXPECT_EQ(state.configured, (LineSettings{2400, 7, 1, 'E', 0}));
    // A second open on a port already in use does not call the device's open again.
    EXPECT_TRUE(port.open());   // again on a port in use: kept as it is
    EXPECT_EQ(state.opened, std::vector<std::string>{"\\\\.\\COM3"});
}

TEST_F(Win32Serial, CountsReadsAndPutsBackWithoutWaiting)
{
    ASSERT_TRUE(port.open());
    ASSERT_TRUE(port.setLine({}));
    std::uint8_t byte = 'z';
    EXPECT_EQ(port.count(), 0);
    EXPECT_FALSE(port.readByte(byte));   // nothing waiting: returns at once
    EXPECT_EQ(byte, 'z');                // and leaves the byte as it was
    receive("ab");
    EXPECT_EQ(port.count(), 2);
    ASSERT_TRUE(port.readByte(byte));
    EXPECT_EQ(byte, 'a');
    // The put-back byte counts again (2: 'a' back in the queue, 'b' still in the driver) and is
    // read before "bc".
    ASSERT_TRUE(port.unreadByte(byte));
    EXPECT_EQ(port.count(), 2);
    receive("c");
    std::string got;
    while (port.readByte(byte))
        got += static_cast<char>(byte);
    EXPECT_EQ(got, "abc");
}

TEST_F(Win32Serial, ClearEmptiesTheOwnQueueAndTheDriversAndEmptyFollowsTheTransmitQueue)
{
    ASSERT_TRUE(port.open());
    receive("hello");
    EXPECT_EQ(port.count(), 5);
    receive("more");
    // clear empties the backend's own queue and purges the driver once, so count() drops to 0.
    port.clear(0);
    EXPECT_EQ(port.count(), 0);
    EXPECT_EQ(state.purgedRx, 1);
    ASSERT_TRUE(port.writeByte('b'));
    EXPECT_EQ(state.sent, "b");
    state.outQueue = 1;
    EXPECT_FALSE(port.isEmpty());
    state.outQueue = 0;
    EXPECT_TRUE(port.isEmpty());
}

TEST_F(Win32Serial, TheOwnQueueIsBoundedAndTheCountStillTellsWhatWaits)
{
    ASSERT_TRUE(port.open());
    // 100 bytes more than the own queue's limit: count() still reports every one, and every byte
    // is read, so the bound drops nothing.
    receive(std::string(Win32SerialBackend::kReceiveQueueLimit + 100, 'x'));
    EXPECT_EQ(port.count(), static_cast<int>(Win32SerialBackend::kReceiveQueueLimit + 100));
    std::size_t read = 0;
    std::uint8_t byte = 0;
    while (port.readByte(byte))
        ++read;
    EXPECT_EQ(read, Win32SerialBackend::kReceiveQueueLimit + 100);
}

TEST_F(Win32Serial, AVanishedDeviceClosesTheLineAndTheNextOpenTriesAfresh)
{
    ASSERT_TRUE(port.open());
    ASSERT_TRUE(port.setLine({}));
    // Once the device has gone, count() gives 0, the port is not ready, writes fail and isEmpty()
    // is true.
    state.gone = true;
    EXPECT_EQ(port.count(), 0);
    EXPECT_FALSE(port.isReady());
    EXPECT_FALSE(port.writeByte('s'));
    EXPECT_TRUE(port.isEmpty());
    state.gone = false;
    // The next open tries the device again, giving a second entry in opened.
    ASSERT_TRUE(port.open());
    EXPECT_EQ(state.opened.size(), 2u);
}

TEST(Win32SerialPaths, PortsAreComDevicesUnlessTheStoreNamesAnother)
{
    // Port numbers are zero-based: 0 gives COM1 and 11 gives COM12.
    EXPECT_EQ(comPathForPort(0, nullptr), "\\\\.\\COM1");
    EXPECT_EQ(comPathForPort(11, nullptr), "\\\\.\\COM12");
}

TEST(Win32SerialPaths, AMissingPortIsNotReady)
{
    FakeState state;
    state.refuseOpen = true;
    Win32SerialBackend port([] { return std::string("\\\\.\\COM9"); }, std::make_unique<FakeComm>(state));
    // When the device refuses to open, setLine fails as well and the port never becomes ready.
    EXPECT_FALSE(port.open());
    EXPECT_FALSE(port.setLine({}));
    EXPECT_FALSE(port.isReady());
}

} // namespace
