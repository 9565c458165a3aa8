// Quirnpanel's core without windows: the panel's reading and storing of the
// exchange key, and the service's opening, start, stop and status through a
// fake service manager in virtual time.
#include "panel/panel_key.h"
#include "panel/panel_service.h"
#include "platform/clock.h"
#include "platform/registry.h"
#include "watch/exchange_key.h"

#include "fake_service.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using tavrix::panel::PanelKey;
using tavrix::panel::PanelService;
using tavrix::panel::StoreResult;
using tavrix::platform::Registry;
using tavrix::platform::ServiceResult;
using tavrix::platform::ServiceState;
using tavrix::watch::kExchangeKeyPath;

// The twelve value names; the wrong-type test relies on the first four being in the order the
// panel reads them.
const std::vector<std::string> kAllNames = {
    "REQ_INTERVALL", "REQ_LOGFILEPATH", "REQ_LOGFILETYPE", "REQ_COMNUM",  "REQ_STATUS",          "RES_TS",
    "RES_TSOLD",     "RES_INTERVALL",   "RES_PULSES",      "RES_COUNTER", "RES_SERVICE_MESSAGE", "RES_SERVICE_TIMESTAMP",
};

// Each test gets a fresh temporary directory with an SQLite-backed registry; members initialise in
// declaration order, so registry exists before panel takes its raw pointer.
struct PanelKeyTest : ::testing::Test {
    tavrix::test::TempDir dir;
    std::unique_ptr<Registry> registry = tavrix::platform::openSqliteRegistry(dir.file("registry.sqlite3"));
    PanelKey panel{registry.get()};

    // Create opens the key, making it if absent.
    std::unique_ptr<tavrix::platform::RegistryKey> exchangeKey()
    {
        return registry->openKey(kExchangeKeyPath, Registry::Open::Create);
    }
    // Opens with Existing so that listing never creates the key; a missing key gives an empty
    // list.
    std::vector<std::string> valueNames()
    {
        std::vector<std::string> names;
        auto key = registry->openKey(kExchangeKeyPath, Registry::Open::Existing);
        if (!key)
            return names;
        const auto values = key->values();
        if (values) {
            for (const auto& v : *values)
                names.push_back(v.name);
        }
        return names;
    }
};

// RES_TSOLD is left unwritten while its copy holds "old": a missing value must be read as empty,
// not kept.
TEST_F(PanelKeyTest, ReadsAllTwelveValuesAndAMissingOneAsEmpty)
{
    auto key = exchangeKey();
    for (const auto& name : kAllNames) {
        if (name != "RES_TSOLD") {
            ASSERT_TRUE(key->writeText(name, "v-" + name));
        }
    }
    panel.copy.RES_TSOLD = "old";
    panel.read();
    for (const auto& name : kAllNames)
        EXPECT_EQ(*panel.copy.find(name), name == "RES_TSOLD" ? "" : "v-" + name) << name;
}

// Without the key every field of the copy becomes empty, and reading does not create the key.
TEST_F(PanelKeyTest, AMissingKeyEmptiesTheCopyAndIsNotCreated)
{
    for (const auto& name : kAllNames)
        *panel.copy.find(name) = "old";
    panel.read();
    for (const auto& name : kAllNames)
        EXPECT_EQ(*panel.copy.find(name), "") << name;
    EXPECT_FALSE(registry->keyExists(kExchangeKeyPath));
}

// REQ_COMNUM is rewritten as a DWORD; the read stops at the first value of the wrong type, so
// values read before it are updated and the rest keep "old".
TEST_F(PanelKeyTest, AValueOfTheWrongTypeEndsTheReadThere)
{
    auto key = exchangeKey();
    for (const auto& name : kAllNames)
        ASSERT_TRUE(key->writeText(name, "new"));
    ASSERT_TRUE(key->deleteValue("REQ_COMNUM"));
    ASSERT_TRUE(key->writeDword("REQ_COMNUM", 5));
    for (const auto& name : kAllNames)
        *panel.copy.find(name) = "old";
    panel.read();
    // REQ_COMNUM is the fourth in the read order: the three before it are new.
    for (std::size_t i = 0; i < kAllNames.size(); ++i)
        EXPECT_EQ(*panel.copy.find(kAllNames[i]), i < 3 ? "new" : "old") << kAllNames[i];
}

// Every copy field is set, but only the five REQ_ values may be written, in this order; none of
// the seven RES_ values appear.
TEST_F(PanelKeyTest, StoringTheRequestsWritesTheFiveInOrder)
{
    ASSERT_TRUE(exchangeKey());
    for (const auto& name : kAllNames)
        *panel.copy.find(name) = "c-" + name;
    EXPECT_EQ(panel.storeRequests(), StoreResult::Stored);
    // Values list in the order they were created.
    EXPECT_EQ(valueNames(), (std::vector<std::string>{"REQ_INTERVALL", "REQ_LOGFILEPATH", "REQ_LOGFILETYPE",
                                                      "REQ_COMNUM", "REQ_STATUS"}));
    auto key = exchangeKey();
    EXPECT_EQ(key->readText("REQ_COMNUM").value, "c-REQ_COMNUM");
    EXPECT_EQ(key->readText("REQ_STATUS").value, "c-REQ_STATUS");
}

// REQ_COMNUM is set in the copy too, but storing one named request writes only that one.
TEST_F(PanelKeyTest, StoringOneRequestWritesThatOneAlone)
{
    ASSERT_TRUE(exchangeKey());
    panel.copy.REQ_STATUS = "1";
    panel.copy.REQ_COMNUM = "7";
    EXPECT_EQ(panel.storeRequest("REQ_STATUS"), StoreResult::Stored);
    EXPECT_EQ(valueNames(), std::vector<std::string>{"REQ_STATUS"});
    EXPECT_EQ(exchangeKey()->readText("REQ_STATUS").value, "1");
}

// Without the key, both stores answer KeyMissing and create neither the key nor its parent.
TEST_F(PanelKeyTest, StoringWithoutTheKeyWritesNothingAndCreatesNothing)
{
    panel.copy.REQ_COMNUM = "5";
    EXPECT_EQ(panel.storeRequests(), StoreResult::KeyMissing);
    EXPECT_EQ(panel.storeRequest("REQ_STATUS"), StoreResult::KeyMissing);
    EXPECT_FALSE(registry->keyExists(kExchangeKeyPath));
    EXPECT_FALSE(registry->keyExists("\\SOFTWARE\\TAVRIX"));
}

// The key exists, but the store is reopened read-only after the writable handle is released:
// writing must answer WriteFailed, which is distinct from KeyMissing.
TEST_F(PanelKeyTest, AReadOnlyStoreIsAFailureNotASuccess)
{
    ASSERT_TRUE(exchangeKey());
    registry.reset();
    auto store = tavrix::platform::openSqliteStore(dir.file("registry.sqlite3"),
                                                   tavrix::platform::StoreAccess::ReadOnly);
    ASSERT_TRUE(store.registry);
    PanelKey readOnly(store.registry.get());
    readOnly.copy.REQ_COMNUM = "5";
    EXPECT_EQ(readOnly.storeRequests(), StoreResult::WriteFailed);
    EXPECT_EQ(readOnly.storeRequest("REQ_STATUS"), StoreResult::WriteFailed);
}

// A null registry behaves like a missing key: read empties the copy and storing answers
// KeyMissing.
TEST(PanelKeyNoStore, CountsAsAMissingKey)
{
    PanelKey panel(nullptr);
    panel.copy.RES_TS = "x";
    panel.read();
    EXPECT_EQ(panel.copy.RES_TS, "");
    EXPECT_EQ(panel.storeRequests(), StoreResult::KeyMissing);
}

// All seven states are listed; only Running counts as running, so pending and paused states do
// not.
TEST(PanelStatus, OnlyTheRunningStateCountsAsRunning)
{
    const struct {
        ServiceState state;
        bool running;
    } cases[] = {
        {ServiceState::Stopped, false},       {ServiceState::StartPending, false},
        {ServiceState::StopPending, false},   {ServiceState::Running, true},
        {ServiceState::ContinuePending, false}, {ServiceState::PausePending, false},
        {ServiceState::Paused, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tavrix::panel::countsAsRunning(c.state), c.running) << tavrix::platform::toString(c.state);
}

// AlreadyRunning counts as started and NotActive as stopped; NotInstalled and Failed count as
// neither.
TEST(PanelStatus, StartAndStopCountTheirHarmlessRefusalsAsDone)
{
    const struct {
        ServiceResult result;
        bool started;
        bool stopped;
    } cases[] = {
        {ServiceResult::Ok, true, true},
        {ServiceResult::AlreadyRunning, true, false},
        {ServiceResult::NotActive, false, true},
        {ServiceResult::NotInstalled, false, false},
        {ServiceResult::Failed, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(tavrix::panel::countsAsStarted(c.result), c.started) << tavrix::platform::toString(c.result);
        EXPECT_EQ(tavrix::panel::countsAsStopped(c.result), c.stopped) << tavrix::platform::toString(c.result);
    }
}

struct PanelServiceTest : ::testing::Test {
    tavrix::test::FakeServiceManager manager;
    tavrix::platform::VirtualClock clock;
    // Declared after manager and clock because the service is built from both.
    PanelService service{manager.opener(), clock};
};

// Six attempts with five one-second waits between them give 5 s of virtual time; afterwards status
// has no control, so no call reaches the fake.
TEST_F(PanelServiceTest, ANotInstalledServiceIsTriedSixTimesASecondApart)
{
    manager.setInstalled(false);
    EXPECT_EQ(service.open(), nullptr);
    EXPECT_EQ(manager.openings(), 6);
    EXPECT_EQ(clock.elapsed(), 5s);
    const auto answer = service.status();
    EXPECT_FALSE(answer.opened);
    EXPECT_TRUE(manager.calls().empty()) << "nothing is asked of a service that was not opened";
}

// A null from the opener ends at once, without the retries a missing installation gets.
TEST_F(PanelServiceTest, AnUnreachableServiceManagerFailsAtOnce)
{
    manager.setUnreachable(true);
    EXPECT_FALSE(service.start().opened);
    EXPECT_EQ(manager.openings(), 1);
    EXPECT_EQ(clock.elapsed(), 0s);
}

// A refused start still reports opened, since the control was obtained, but yes is false; no
// virtual time passes when the service is installed.
TEST_F(PanelServiceTest, StartStopAndStatusAnswer)
{
    EXPECT_EQ(service.status().yes, false);
    EXPECT_TRUE(service.start().yes);
    EXPECT_TRUE(service.status().yes);
    EXPECT_TRUE(service.start().yes) << "already running counts as started";
    EXPECT_TRUE(service.stop().yes);
    EXPECT_TRUE(service.stop().yes) << "not active counts as stopped";
    manager.refuse(true);
    EXPECT_FALSE(service.start().yes);
    EXPECT_TRUE(service.start().opened);
    EXPECT_EQ(clock.elapsed(), 0s);
}

// The closing predicate is already true, so the first failed opening is the last.
TEST_F(PanelServiceTest, AClosingWindowEndsTheRetries)
{
    manager.setInstalled(false);
    bool closing = false;
    PanelService cancellable(manager.opener(), clock, [&] { return closing; });
    closing = true;
    EXPECT_EQ(cancellable.open(), nullptr);
    EXPECT_EQ(manager.openings(), 1);
}

// Job 1 blocks on the gate; the running promise makes sure it has started before job 2 is posted,
// and while job 2 waits a third post is refused.
TEST(PanelWorker, RunsOneJobAtATimeInOrder)
{
    std::promise<void> gate;
    std::shared_future<void> opened = gate.get_future().share();
    std::vector<int> order;
    std::promise<void> running;
    std::promise<void> finished;
    {
        tavrix::panel::ServiceWorker worker;
        ASSERT_TRUE(worker.post([&] {
            running.set_value();
            opened.wait();
            order.push_back(1);
        }));
        running.get_future().wait();
        // The second waits for the first; a third is refused meanwhile.
        ASSERT_TRUE(worker.post([&] {
            order.push_back(2);
            finished.set_value();
        }));
        EXPECT_FALSE(worker.post([&] { order.push_back(3); }));
        gate.set_value();
        finished.get_future().wait();
    }
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

} // namespace
