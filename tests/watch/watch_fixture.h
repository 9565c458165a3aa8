// Quirnwatch on a store of its own, its port COM3 (port 2) wired to the
// simulated detector in online mode, in virtual time. The computer's clock
// starts on 20 November 2008 at 14:05:09, read in UTC.
#pragma once

#include "platform/registry.h"
#include "platform/text.h"
#include "serial/inprocess_backend.h"
#include "sim/detector.h"
#include "temp_dir.h"
#include "test_store.h"
#include "test_clock.h"
#include "watch/log_file.h"
#include "watch/service.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <memory>
#include <vector>

namespace tavrix::test {

constexpr serial::Port kWatchPort = 2;   // COM3

class WatchTest : public ::testing::Test {
protected:
    WatchTest()
    {
        setenv("TZ", "UTC", 1);
        tzset();
        sim::DetectorOptions o;
        o.online = true;
        o.onlineIntervalSeconds = 10;
        pluggedInAt = clock.now();
        detector = std::make_shared<sim::SimulatedTavrix>(clock, o);
        farEnd = detector;
    }

    std::unique_ptr<watch::QuirnService> makeService(bool threaded = false)
    {
        return std::make_unique<watch::QuirnService>(watch::ServiceContext{
            *registry, ports, clock, events,
            [this](const watch::ServiceStatus& s) {
                std::lock_guard lock(reportMutex);
                reports.push_back(s.state);
            },
            threaded});
    }
    // The four requests as the panel stores them (UTF-8 here, Windows-1252 in the store).
    void requests(const std::string& comnum, const std::string& interval, const std::string& path,
                  const std::string& type)
    {
        put("REQ_COMNUM", comnum);
        put("REQ_INTERVALL", interval);
        put("REQ_LOGFILEPATH", path);
        put("REQ_LOGFILETYPE", type);
    }
    void put(const std::string& name, const std::string& utf8)
    {
        auto key = registry->openKey(watch::kExchangeKeyPath, platform::Registry::Open::Create);
        ASSERT_TRUE(key);
        ASSERT_TRUE(key->writeText(name, platform::utf8ToCp1252(utf8)));
    }
    // A value of the key, as UTF-8.
    std::string stored(const std::string& name)
    {
        auto key = registry->openKey(watch::kExchangeKeyPath, platform::Registry::Open::Existing);
        if (!key)
            return "<no key>";
        auto r = key->readText(name);
        return r.ok() ? platform::cp1252ToUtf8(r.value) : "<" + std::to_string(static_cast<int>(r.status)) + ">";
    }
    // A running service with a text log at log.txt.
    void started(const std::string& interval = "1", const std::string& type = "0")
    {
        requests("3", interval, logPath(), type);
        service = makeService();
        service->ServiceMain();
        ASSERT_EQ(service->status().state, platform::ServiceState::Running);
    }
    std::string logPath() const { return dir.file("log.txt"); }
    void turns(int n)
    {
        for (int i = 0; i < n; ++i)
            ASSERT_TRUE(service->workerTurn());
    }
    // Worker turns until a record was handled (RES_SERVICE_MESSAGE shows it); at most two minutes.
    void untilRecord()
    {
        const auto before = service->counter();
        for (int i = 0; i < 600; ++i) {
            const std::string m = service->values().RES_SERVICE_MESSAGE;
            if (service->counter() != before && (m.rfind("Zyklisch", 0) == 0 || m.rfind("Intervall", 0) == 0 ||
                                                 m.rfind("Ung", 0) == 0))
                return;
            ASSERT_TRUE(service->workerTurn());
        }
        FAIL() << "no record";
    }
    std::string sentToDevice() const { return detector->receivedText(); }
    // The detector's cable pulled out now, and plugged in again.
    void pull()
    {
        auto o = detector->options();
        o.vanishAfter = clock.now() - pluggedInAt;
        detector->setOptions(o);
    }
    void plugIn()
    {
        auto o = detector->options();
        o.vanishAfter.reset();
        detector->setOptions(o);
    }
    std::size_t eventsContaining(const std::string& part) const
    {
        std::size_t n = 0;
        for (const std::string& line : eventLines())
            n += line.find(part) != std::string::npos ? 1 : 0;
        return n;
    }
    std::vector<std::string> eventLines() const
    {
        std::vector<std::string> lines;
        std::ifstream in(dir.path() / "events.log", std::ios::binary);
        for (std::string line; std::getline(in, line);)
            lines.push_back(platform::cp1252ToUtf8(line));
        return lines;
    }
    std::string stamp() const { return watch::exchangeTimeStamp(clock.wallNow()); }

    TempDir dir;
    std::unique_ptr<platform::Registry> registry = openTestStore(dir.file("store.sqlite3"));
    platform::VirtualClock clock{testWallStart()};
    platform::Clock::TimePoint pluggedInAt;
    std::shared_ptr<sim::SimulatedTavrix> detector;
    std::shared_ptr<serial::SerialFarEnd> farEnd;
    serial::SerialPorts ports{clock, [this](serial::Port p) -> std::unique_ptr<serial::SerialBackend> {
                                  openedPorts.push_back(p);
                                  if (p != kWatchPort || !farEnd)
                                      return nullptr;
                                  return std::make_unique<serial::InProcessSerialBackend>(clock, farEnd);
                              }};
    // Every port the service asked the serial library for, first opens only.
    std::vector<serial::Port> openedPorts;
    watch::FileEventLog events{dir.path() / "events.log"};
    std::mutex reportMutex;
    std::vector<platform::ServiceState> reports;
    std::unique_ptr<watch::QuirnService> service;
};

} // namespace tavrix::test
