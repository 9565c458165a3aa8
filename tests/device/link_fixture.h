#pragma once

#include "device/device_link.h"
#include "platform/scripted_host.h"
#include "recording_view.h"
#include "scripted_device.h"
#include "temp_dir.h"
#include "test_clock.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace tavrix::test {

// A dump-like text of exactly `size` characters: lines of 53 characters and CR LF.
inline std::string dumpText(std::size_t size)
{
    std::string text;
    int line = 0;
    while (text.size() < size) {
        char head[16];
        std::snprintf(head, sizeof head, "%04X: ", line * 16);
        std::string l = head;
        for (int i = 0; i < 16; ++i)
            l += (i ? " " : "") + std::string("a5");
        text += l.substr(0, 53) + "\r\n";
        ++line;
    }
    text.resize(size);
    return text;
}

// Records the port watch's changes and the program's end in the order they
// came, and how many message boxes had been shown when the watch came on.
class WatchOrderView : public RecordingView {
public:
    explicit WatchOrderView(const platform::ScriptedHost& host) : host_(host) {}
    void setPortWatch(bool on) override
    {
        RecordingView::setPortWatch(on);
        order.push_back(on ? "watch on" : "watch off");
        if (on)
            boxesAtWatchOn = host_.boxes().size();
    }
    void endProgram() override
    {
        RecordingView::endProgram();
        order.push_back("end");
    }

    std::vector<std::string> order;
    std::size_t boxesAtWatchOn = 0;

private:
    const platform::ScriptedHost& host_;
};

class LinkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("TZ", "UTC", 1);
        tzset();
        ports.attach(0, std::make_unique<serial::InProcessSerialBackend>(clock, device));
        state.gComPort = 0;
    }
    // The device's replies to "b" etc. are scripted per test.
    void usb() { state.gIsUSB = true; state.gIsRS232 = false; }
    void rs232() { state.gIsRS232 = true; state.gIsUSB = false; }
    double seconds() const { return std::chrono::duration<double>(clock.elapsed()).count(); }
    std::vector<std::string> captions() const { return host.captions(); }

    platform::VirtualClock clock{testWallStart()};
    std::shared_ptr<ScriptedDevice> device = std::make_shared<ScriptedDevice>();
    serial::SerialPorts ports{clock, nullptr};
    platform::ScriptedHost host;
    device::ProgramState state;
    RecordingView view;
    TempDir dir;
    device::DeviceLink link{ports, host, state, view, dir.path()};
};

} // namespace tavrix::test
