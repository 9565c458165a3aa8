/*
 * Tests cmdService through its ServiceCalls seams. open hands out a FakeService, and install,
 * uninstall, note, message, lastRecord, endReason and clock are set per case, so no real service
 * manager is reached. FakeService appends every action to a string the test owns and answers one
 * fixed ServiceResult, while state() can step through a queue to act out a start in progress. Each
 * case checks the exit status (0 done, 1 refused or failed, 2 usage), the exact text on out and
 * err, the calls made, and the virtual time the start wait used. Off Windows, serviceEndReason is
 * also checked against real SQLite stores.
 */
#include "cli/quirn.h"

#ifndef _WIN32
#include "damaged_stores.h"   // SQLite files: Linux only
#endif
#include "platform/text.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <deque>
#include <sstream>

using namespace tavrix::platform;

namespace {

// A service manager that answers as told and notes what it was asked.
class FakeService : public ServiceControl {
public:
    // calls is held by reference, so the test can still read what was asked after cmdService has
    // destroyed the service. answer is what every action returns, and state is what state() gives
    // once its queue is empty.
    FakeService(std::string& calls, ServiceResult answer, ServiceState state)
        : calls_(calls), answer_(answer), state_(state)
    {
    }
    // Reports installed unless the fixed answer is NotInstalled, so one value drives both this and
    // each action's result.
    bool installed() override { return answer_ != ServiceResult::NotInstalled; }
    ServiceResult start() override { return note("start"); }
    ServiceResult stop() override { return note("stop"); }
    ServiceResult pause() override { return note("pause"); }
    // resume records 'continue', the word used on the command line.
    ServiceResult resume() override { return note("continue"); }
    ServiceState state() override
    {
        // Each call takes the next queued state and keeps it, so the last one queued goes on
        // answering. For example, {StartPending, Running} gives StartPending once, then Running
        // from then on.
        if (!states_.empty()) {
            state_ = states_.front();
            states_.pop_front();
        }
        return state_;
    }
    // The states the next calls of state() answer, one each; the last stays.
    void then(std::deque<ServiceState> states) { states_ = std::move(states); }
    std::string lastError() const override { return "the manager said no"; }
    // ended lets a test say that the supervisor saw the process end before its first report.
    bool endedAtStart() const override { return ended; }
    bool ended = false;

private:
    // Appends the action's name with no separator, so two actions would read 'startstop'. Every
    // case here expects at most one.
    ServiceResult note(const char* what)
    {
        calls_ += what;
        return answer_;
    }
    std::string& calls_;
    ServiceResult answer_;
    ServiceState state_;
    std::deque<ServiceState> states_;
};

// calls is the expected concatenation of the action names that reach the manager or the install
// seams. out and err must match exactly.
struct Case {
    const char* label;
    std::vector<std::string> args;
    ServiceResult answer;
    ServiceState state;
    int status;
    std::string calls, out, err;
};

const std::string kUsage = "usage: quirn service install|uninstall|start|stop|pause|continue|status\n";

TEST(ServiceCommand, ArgumentsAndResults)
{
    const auto ok = ServiceResult::Ok;
    const auto stopped = ServiceState::Stopped;
    // Usage errors print to err and make no call. A refusal or failure from the manager gives
    // status 1, with its reason or lastError on err.
    const Case cases[] = {
        {"no action", {}, ok, stopped, 2, "", "", kUsage},
        {"two actions", {"start", "stop"}, ok, stopped, 2, "", "", kUsage},
        {"unknown action", {"restart"}, ok, stopped, 2, "", "", "quirn service: unknown action 'restart'\n" + kUsage},
        {"start", {"start"}, ok, ServiceState::Running, 0, "start", "Quirnwatch: started\n", ""},
        {"stop", {"stop"}, ok, stopped, 0, "stop", "Quirnwatch: stopped\n", ""},
        {"pause", {"pause"}, ok, stopped, 0, "pause", "Quirnwatch: paused\n", ""},
        {"continue", {"continue"}, ok, stopped, 0, "continue", "Quirnwatch: continued\n", ""},
        {"start of a running one", {"start"}, ServiceResult::AlreadyRunning, stopped, 1, "start", "",
         "quirn service: Quirnwatch is already running\n"},
        {"stop of a stopped one", {"stop"}, ServiceResult::NotActive, stopped, 1, "stop", "",
         "quirn service: Quirnwatch is not running\n"},
        {"pause of a stopped one", {"pause"}, ServiceResult::NotActive, stopped, 1, "pause", "",
         "quirn service: Quirnwatch is not running\n"},
        {"start failed", {"start"}, ServiceResult::Failed, stopped, 1, "start", "",
         "quirn service: Quirnwatch failed: the manager said no\n"},
        {"start not installed", {"start"}, ServiceResult::NotInstalled, stopped, 1, "start", "",
         "quirn service: Quirnwatch not installed: the manager said no\n"},
        {"status running", {"status"}, ok, ServiceState::Running, 0, "", "Quirnwatch: running\n", ""},
        {"status paused", {"status"}, ok, ServiceState::Paused, 0, "", "Quirnwatch: paused\n", ""},
        {"status stopped", {"status"}, ok, stopped, 0, "", "Quirnwatch: stopped\n", ""},
        {"status not installed", {"status"}, ServiceResult::NotInstalled, stopped, 0, "",
         "Quirnwatch: stopped (not installed)\n", ""},
        {"install", {"install"}, ok, stopped, 0, "install", "Quirnwatch: installed\n", ""},
        {"uninstall", {"uninstall"}, ok, stopped, 0, "uninstall", "Quirnwatch: uninstalled\n", ""},
        {"install failed", {"install"}, ServiceResult::Failed, stopped, 1, "install", "",
         "quirn service: Quirnwatch failed: no unit folder\n"},
    };
    for (const auto& c : cases) {
        // SCOPED_TRACE attaches the label to any failure within this iteration.
        SCOPED_TRACE(c.label);
        std::string calls;
        tavrix::cli::ServiceCalls seams;
        VirtualClock clock;
        // A start confirms itself by polling state() on this clock, and a VirtualClock lets that
        // polling pass without real waiting.
        seams.clock = &clock;
        // Each open builds a new FakeService that shares this case's calls string.
        seams.open = [&] { return std::make_unique<FakeService>(calls, c.answer, c.state); };
        // install and uninstall bypass the FakeService. The error text is set only when the answer
        // is not Ok, and 'install failed' expects it after 'failed:'.
        seams.install = [&](std::string& error) {
            calls += "install";
            error = c.answer == ServiceResult::Ok ? "" : "no unit folder";
            return c.answer;
        };
        seams.uninstall = [&](std::string&) {
            calls += "uninstall";
            return c.answer;
        };
        std::ostringstream out, err;
        EXPECT_EQ(tavrix::cli::cmdService(c.args, out, err, seams), c.status);
        EXPECT_EQ(calls, c.calls);
        EXPECT_EQ(out.str(), c.out);
        EXPECT_EQ(err.str(), c.err);
    }
}

TEST(ServiceCommand, StatusShowsThePublishingNoteOfARunningService)
{
    struct NoteCase { const char* label; ServiceState state; std::string out; };
    // The note lines come from the note seam and are printed, each indented two spaces, only for a
    // running service. With the state Stopped, the same note is left out.
    for (const NoteCase& c : {NoteCase{"running", ServiceState::Running,
                                       "Quirnwatch: running\n  mqtt: broker 10.0.0.2:1883 unreachable: Connection "
                                       "refused\n  metrics: http://127.0.0.1:9101/metrics\n"},
                              NoteCase{"stopped: an old note is not shown", ServiceState::Stopped,
                                       "Quirnwatch: stopped\n"}}) {
        std::string calls;
        tavrix::cli::ServiceCalls seams;
        seams.open = [&] { return std::make_unique<FakeService>(calls, ServiceResult::Ok, c.state); };
        seams.note = [] {
            return std::vector<std::string>{"mqtt: broker 10.0.0.2:1883 unreachable: Connection refused",
                                            "metrics: http://127.0.0.1:9101/metrics"};
        };
        std::ostringstream out, err;
        EXPECT_EQ(tavrix::cli::cmdService({"status"}, out, err, seams), 0) << c.label;
        EXPECT_EQ(out.str(), c.out) << c.label;
    }
}

// The service's own message tells what the state alone does not: a lost
// detector while running, the reason of a failed start while stopped.
TEST(ServiceCommand, StatusShowsTheServiceMessage)
{
    struct MessageCase { const char* label; ServiceState state; std::string message; std::string out; };
    const std::string gone = "COM-Port 3 nicht mehr bereit: Verbindung zum Detektor verloren !";
    // When both are present, the note lines come before the message line. An empty message adds
    // nothing.
    for (const MessageCase& c :
         {MessageCase{"running", ServiceState::Running, gone, "Quirnwatch: running\n  metrics: http://127.0.0.1:9101/metrics\n  message: " + gone + "\n"},
          MessageCase{"stopped", ServiceState::Stopped, "Stop wegen fehlender Einträge in REQ_XXX in Registry !",
                      "Quirnwatch: stopped\n  message: Stop wegen fehlender Einträge in REQ_XXX in Registry !\n"},
          MessageCase{"none yet", ServiceState::Stopped, "", "Quirnwatch: stopped\n"}}) {
        std::string calls;
        tavrix::cli::ServiceCalls seams;
        seams.open = [&] { return std::make_unique<FakeService>(calls, ServiceResult::Ok, c.state); };
        seams.message = [&c] { return c.message; };
        if (c.state == ServiceState::Running)
            seams.note = [] { return std::vector<std::string>{"metrics: http://127.0.0.1:9101/metrics"}; };
        std::ostringstream out, err;
        EXPECT_EQ(tavrix::cli::cmdService({"status"}, out, err, seams), 0) << c.label;
        EXPECT_EQ(out.str(), c.out) << c.label;
    }
}

// How long ago the latest record came, while the service runs or pauses:
// the detector's silence is seen without reading the store by hand.
TEST(ServiceCommand, StatusShowsTheAgeOfTheLatestRecord)
{
    // TZ is fixed to UTC so that the stamps and the clock agree on every machine.
    setenv("TZ", "UTC", 1);
    tzset();
    struct AgeCase { const char* label; ServiceState state; std::string stamp; std::string out; };
    for (const AgeCase& c :
         {AgeCase{"running", ServiceState::Running, "2008-11-20 14:04:29",
                  "Quirnwatch: running\n  last record: 2008-11-20 14:04:29, 40 s ago\n"},
          AgeCase{"paused, an hour ago", ServiceState::Paused, "2008-11-20 13:05:09",
                  "Quirnwatch: paused\n  last record: 2008-11-20 13:05:09, 3600 s ago\n"},
          AgeCase{"no record yet", ServiceState::Running, "", "Quirnwatch: running\n"},
          AgeCase{"not a time", ServiceState::Running, "gestern", "Quirnwatch: running\n"},
          AgeCase{"stopped", ServiceState::Stopped, "2008-11-20 14:04:29", "Quirnwatch: stopped\n"}}) {
        std::string calls;
        // The clock stands at 14:05:09, so a stamp at 14:04:29 is 40 s old and one at 13:05:09 is
        // 3600 s old.
        VirtualClock clock(std::chrono::sys_days{std::chrono::year{2008} / 11 / 20} + std::chrono::hours(14) +
                           std::chrono::minutes(5) + std::chrono::seconds(9));
        tavrix::cli::ServiceCalls seams;
        seams.clock = &clock;
        seams.open = [&] { return std::make_unique<FakeService>(calls, ServiceResult::Ok, c.state); };
        // An empty or unreadable stamp prints no line, and a stopped service shows none even when
        // a stamp exists.
        seams.lastRecord = [&c] { return c.stamp; };
        std::ostringstream out, err;
        EXPECT_EQ(tavrix::cli::cmdService({"status"}, out, err, seams), 0) << c.label;
        EXPECT_EQ(out.str(), c.out) << c.label;
    }
}

// The manager taking a start is not the service running: quirn waits, on
// the clock, for the service's own report, and a service that has ended
// (or says it is ending) failed to start, for the reason it gave.
TEST(ServiceCommand, AStartIsConfirmedByTheServicesReport)
{
    using S = ServiceState;
    const std::string damaged = "The settings store /x/registry.sqlite3 is damaged or is no settings store";
    struct StartCase {
        const char* label;
        std::deque<S> states;
        std::string reason;
        int status;
        std::string out, err;
        // Upper bound on the virtual seconds spent waiting. 'never reports' gives up at the 5
        // second limit, so 5.5 leaves room for the final wait.
        double atMost;   // seconds waited
    };
    // Paused counts as started. StopPending counts as ended, just like Stopped. endReason's text
    // follows 'it ended at once:'; when it is empty, the message says 'without saying why'.
    const StartCase cases[] = {
        {"running at once", {S::Running}, "", 0, "Quirnwatch: started\n", "", 0.0},
        {"pending, then running", {S::StartPending, S::StartPending, S::StartPending, S::Running}, "", 0,
         "Quirnwatch: started\n", "", 1.0},
        {"paused already", {S::StartPending, S::Paused}, "", 0, "Quirnwatch: started\n", "", 1.0},
        {"ended", {S::StartPending, S::Stopped}, damaged, 1, "",
         "quirn service: Quirnwatch did not start: it ended at once: " + damaged + "\n", 1.0},
        {"reported stopped, still ending", {S::StopPending}, "Stop wegen fehlender Einträge in REQ_XXX in Registry !",
         1, "",
         "quirn service: Quirnwatch did not start: it ended at once: Stop wegen fehlender Einträge in REQ_XXX in "
         "Registry !\n",
         0.0},
        {"ended without a word", {S::Stopped}, "", 1, "",
         "quirn service: Quirnwatch did not start: it ended at once without saying why\n", 0.0},
        {"never reports", {S::StartPending}, "", 1, "",
         "quirn service: Quirnwatch did not report running within 5 seconds; \"quirn service status\" tells what "
         "became of it\n",
         5.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        std::string calls;
        VirtualClock clock;
        tavrix::cli::ServiceCalls seams;
        seams.clock = &clock;
        seams.open = [&] {
            // The fake begins as StartPending and then follows the case's queue. start() itself
            // always answers Ok, so only the states decide the outcome.
            auto service = std::make_unique<FakeService>(calls, ServiceResult::Ok, S::StartPending);
            service->then(c.states);
            return service;
        };
        seams.endReason = [&] { return c.reason; };
        std::ostringstream out, err;
        EXPECT_EQ(tavrix::cli::cmdService({"start"}, out, err, seams), c.status);
        EXPECT_EQ(out.str(), c.out);
        EXPECT_EQ(err.str(), c.err);
        // elapsed is virtual time, so this bounds how long the poll waited, not wall time.
        EXPECT_LE(std::chrono::duration<double>(clock.elapsed()).count(), c.atMost);
    }
}

// The supervisor saw it end before its first report: the same reason.
TEST(ServiceCommand, AServiceThatEndedBeforeItsReportGivesItsReason)
{
    // With ended true, a Failed start is reported with the service's own reason. With ended false,
    // the manager's lastError is shown instead.
    for (const bool ended : {true, false}) {
        std::string calls;
        VirtualClock clock;
        tavrix::cli::ServiceCalls seams;
        seams.clock = &clock;
        seams.open = [&] {
            auto service = std::make_unique<FakeService>(calls, ServiceResult::Failed, ServiceState::Stopped);
            service->ended = ended;
            return service;
        };
        seams.endReason = [] { return std::string("Stop wegen 'Gewünschter COM-Port 3 nicht verfügbar' !"); };
        std::ostringstream out, err;
        EXPECT_EQ(tavrix::cli::cmdService({"start"}, out, err, seams), 1);
        EXPECT_EQ(err.str(), ended ? "quirn service: Quirnwatch did not start: it ended at once: Stop wegen "
                                     "'Gewünschter COM-Port 3 nicht verfügbar' !\n"
                                   : "quirn service: Quirnwatch failed: the manager said no\n");
    }
}

#ifndef _WIN32
// Why the service ended, in its own words: the settings store it could not
// read, or its message in the exchange key (Windows-1252 there), else its note.
TEST(ServiceCommand, TheReasonAServiceEndedComesFromItsOwnWord)
{
    tavrix::test::TempDir dir;
    const auto stores = tavrix::test::makeDamagedStores(dir.path());
    // A damaged store is its own reason: the damaged-store text for that path.
    EXPECT_EQ(tavrix::cli::serviceEndReason(stores[0].file.string(), {}), damagedStoreText(stores[0].file.string()));

    const std::string file = dir.file("store.sqlite3");
    // This store file has not been written yet and holds no message, so the note passed in becomes
    // the reason.
    EXPECT_EQ(tavrix::cli::serviceEndReason(file, {"mqtt: off"}), "mqtt: off");
    {
        auto registry = openSqliteRegistry(file);
        auto key = registry->openKey("\\SOFTWARE\\TAVRIX\\ONLINE", Registry::Open::Create);
        // The message is written in Windows-1252. serviceEndReason must return it as UTF-8 and
        // prefer it to the note.
        ASSERT_TRUE(key->writeText("RES_SERVICE_MESSAGE", utf8ToCp1252("Stop wegen 'Gewünschter COM-Port 3 nicht verfügbar' !")));
    }
    EXPECT_EQ(tavrix::cli::serviceEndReason(file, {"mqtt: off"}),
              "Stop wegen 'Gewünschter COM-Port 3 nicht verfügbar' !");
    // A store in a folder that does not exist, with no note, gives an empty reason.
    EXPECT_EQ(tavrix::cli::serviceEndReason(dir.file("absent/store.sqlite3"), {}), "");
}
#endif

TEST(ServiceCommand, IsDispatchedByQuirn)
{
    std::ostringstream out, err;
    // runQuirn hands 'service' and its action to cmdService, so the same unknown-action text and
    // usage line come back with status 2.
    EXPECT_EQ(tavrix::cli::runQuirn({"service", "bogus"}, out, err), 2);
    EXPECT_EQ(err.str(), "quirn service: unknown action 'bogus'\n" + kUsage);
}

} // namespace
