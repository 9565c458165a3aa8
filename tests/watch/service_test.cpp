// The service in virtual time: start-up, the alternating passes, records,
// the logs, and the controls.
#include "watch_fixture.h"

#include "../device/scripted_device.h"

#include <algorithm>
#include <filesystem>

namespace tavrix::test {
namespace {

using platform::ServiceState;

TEST_F(WatchTest, ComNumChoosesThePort)
{
    struct Case { const char* label; const char* comnum; ServiceState state; int port; const char* message; };
    for (const Case& c : {Case{"number", "3", ServiceState::Running, 2, "Gewünschter COM-Port 3 ist verfügbar !"},
                          Case{"no device", "1", ServiceState::Stopped, 0,
                               "Stop wegen 'Gewünschter COM-Port 1 nicht verfügbar' !"}}) {
        requests(c.comnum, "1", logPath(), "0");
        service = makeService();
        const auto t0 = clock.elapsed();
        service->ServiceMain();
        EXPECT_EQ(service->status().state, c.state) << c.label;
        EXPECT_EQ(service->port(), c.port) << c.label;
        EXPECT_EQ(stored("RES_SERVICE_MESSAGE"), c.message) << c.label;
        EXPECT_EQ(clock.elapsed() - t0, std::chrono::milliseconds(2000)) << c.label;
        service.reset();
    }
    const auto lines = eventLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("4\tQuirnwatch Meldung : "), std::string::npos);
    EXPECT_NE(lines[0].find("\tDer QUIRN-ONLINE-Service-Dienst incl. COM-Port wurde erfolgreich initialisiert\t"),
              std::string::npos);
    EXPECT_NE(lines[1].find("\tStop wegen 'Gewünschter COM-Port 1 nicht verfügbar' !\t"), std::string::npos);
    EXPECT_EQ(lines[1].substr(0, 2), "1\t");
}

TEST_F(WatchTest, IntervalIsSentAtStartAndAgainWithinThreePasses)
{
    struct Case { const char* label; const char* interval; const char* sent; };
    for (const Case& c : {Case{"two", "2", "22"}, Case{"thirty", "30", "33"}}) {
        detector->forgetReceived();
        started(c.interval);
        turns(2);   // an apply pass with nothing to apply, the registry pass that finds the change
        EXPECT_EQ(sentToDevice(), std::string(1, c.sent[0])) << c.label;
        turns(1);
        EXPECT_EQ(sentToDevice(), c.sent) << c.label;
        EXPECT_EQ(stored("RES_SERVICE_MESSAGE"), "Anforderung 'Umstellung auf neues Zeitintervall'") << c.label;
        EXPECT_EQ(stored("REQ_INTERVALL"), c.interval) << c.label;
        turns(6);   // applied once only
        EXPECT_EQ(sentToDevice(), c.sent) << c.label;
        service.reset();
    }
}

TEST_F(WatchTest, InterimRequestWhileRunning)
{
    started();
    put("REQ_STATUS", "1");
    turns(3);   // an apply pass, the registry pass that finds it, the request
    EXPECT_EQ(stored("REQ_STATUS"), "");
    EXPECT_EQ(sentToDevice(), "1s");
    const auto v = service->values();
    EXPECT_FALSE(v.RES_INTERVALL.empty());
    EXPECT_EQ(v.RES_SERVICE_MESSAGE.rfind("Intervall 10 nach " + v.RES_INTERVALL + " Sekunden : \"S000A", 0), 0u)
        << v.RES_SERVICE_MESSAGE;
    EXPECT_EQ(stored("RES_INTERVALL"), v.RES_INTERVALL);
    EXPECT_EQ(stored("RES_TS"), v.RES_SERVICE_TIMESTAMP);
}

TEST_F(WatchTest, TwoCyclicRecordsMoveTheTimeStampToTsOld)
{
    started();
    untilRecord();
    const std::string first = stored("RES_TS");
    EXPECT_EQ(stored("RES_INTERVALL"), "10");
    EXPECT_EQ(stored("RES_SERVICE_MESSAGE").rfind("Zyklisch empfangene Daten : \"I000A", 0), 0u);
    untilRecord();
    EXPECT_EQ(stored("RES_TSOLD"), first);
    EXPECT_NE(stored("RES_TS"), first);
}

TEST_F(WatchTest, TextLogHasTwelveLinesPerRecord)
{
    started();
    untilRecord();
    const auto v = service->values();
    const std::string log = readFile(logPath());
    EXPECT_EQ(log, watch::textLogEntry(v));
    EXPECT_EQ(log.rfind("RES_COUNTER           : " + v.RES_COUNTER + "\r\n", 0), 0u);
    untilRecord();
    EXPECT_EQ(readFile(logPath()).size(), log.size() + watch::textLogEntry(service->values()).size());
}

TEST_F(WatchTest, CsvLogWritesItsHeaderOnceAndTakesOnlyTheFirstCharacterOfTheType)
{
    started("1", "1x");
    untilRecord();
    const std::string row1 = watch::csvLogRow(service->values());
    untilRecord();
    const std::string row2 = watch::csvLogRow(service->values());
    EXPECT_EQ(readFile(logPath() + ".csv"), watch::csvLogHeader() + row1 + row2);
    EXPECT_FALSE(std::filesystem::exists(logPath()));
}

TEST_F(WatchTest, LogTypeReadAsEmptyAfterStartLogsNothing)
{
    started("1", "1");
    put("REQ_LOGFILETYPE", "");
    untilRecord();
    EXPECT_EQ(service->values().REQ_LOGFILETYPE, "");
    EXPECT_FALSE(stored("RES_TS").empty());
    EXPECT_FALSE(std::filesystem::exists(logPath() + ".csv"));
}

TEST_F(WatchTest, RejectedRecordChangesOnlyTheMessageAndTheNextOneIsRead)
{
    auto scripted = std::make_shared<ScriptedDevice>();
    scripted->answers['s'] = "S000A00G3000005\r\n";
    farEnd = scripted;
    started();
    put("REQ_STATUS", "1");
    turns(3);
    const std::string message = stored("RES_SERVICE_MESSAGE");
    EXPECT_EQ(message.rfind("Ungültiges Zeichen im Empfangsstring \"S000A00G3000005\r\n", 0), 0u) << message;
    EXPECT_EQ(message.substr(message.size() - 3), "\" !");
    EXPECT_EQ(service->values().RES_TS, "");
    EXPECT_EQ(service->values().RES_PULSES, "");
    EXPECT_FALSE(std::filesystem::exists(logPath()));

    scripted->answers['s'] = "S000A0003000005\r\n";
    put("REQ_STATUS", "1");
    turns(3);
    EXPECT_EQ(stored("RES_PULSES"), "5");
    EXPECT_EQ(stored("RES_INTERVALL"), "3");
    EXPECT_TRUE(std::filesystem::exists(logPath()));
}

TEST_F(WatchTest, SilentDeviceLogsNothingWhileTheHeartbeatGoesOn)
{
    started();
    untilRecord();
    const std::string ts = stored("RES_TS");
    const std::string beat = stored("RES_SERVICE_TIMESTAMP");
    auto o = detector->options();
    o.silent = true;
    detector->setOptions(o);
    turns(300);   // a minute
    EXPECT_EQ(stored("RES_TS"), ts);
    EXPECT_NE(stored("RES_SERVICE_TIMESTAMP"), beat);
    EXPECT_EQ(stored("RES_SERVICE_TIMESTAMP"), stamp());
    const std::string log = readFile(logPath());
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 12);   // the one record only
}

TEST_F(WatchTest, PauseEndsTheWorkerAtOnceAndKeepsItsMessage)
{
    started();
    turns(2);
    service->ServiceCtrlHandler(watch::Control::Pause);
    EXPECT_FALSE(service->workerRunning());
    EXPECT_EQ(service->liveWorkers(), 0);
    EXPECT_EQ(reports.back(), ServiceState::Paused);
    EXPECT_EQ(stored("RES_SERVICE_MESSAGE"), "Quirn-Online-Service pausiert !");
    EXPECT_NE(eventLines().back().find("\tDer QUIRN-ONLINE-Service-Dienst wurde angehalten .... er pausiert\t"),
              std::string::npos);
    EXPECT_EQ(eventLines().back().substr(0, 2), "2\t");

    service->ServiceCtrlHandler(watch::Control::Continue);
    EXPECT_EQ(reports.back(), ServiceState::Running);
    EXPECT_EQ(stored("RES_SERVICE_MESSAGE"), "Quirn-Online-Service führt seine Aufgabe fort !");
    EXPECT_EQ(service->liveWorkers(), 1);
    untilRecord();

    service->ServiceCtrlHandler(watch::Control::Stop);
    EXPECT_EQ(reports.back(), ServiceState::Stopped);
    EXPECT_EQ(stored("RES_SERVICE_MESSAGE"), "Quirn-Online-Service ist beendet !");
    EXPECT_EQ(service->liveWorkers(), 0);
}

TEST_F(WatchTest, ContinueWhileRunningStartsNoSecondWorker)
{
    started();
    service->ServiceCtrlHandler(watch::Control::Continue);
    EXPECT_EQ(service->liveWorkers(), 1);
}

// Real threads on the virtual clock, polling a silent device: each pause must
// end the worker although no record ever comes.
TEST_F(WatchTest, PauseAndContinueTwoHundredTimesLeaveOneWorker)
{
    auto o = detector->options();
    o.silent = true;
    detector->setOptions(o);
    requests("3", "1", logPath(), "0");
    service = makeService(true);
    service->ServiceMain();
    for (int i = 0; i < 200; ++i) {
        service->ServiceCtrlHandler(watch::Control::Pause);
        ASSERT_EQ(service->liveWorkers(), 0) << i;
        service->ServiceCtrlHandler(watch::Control::Continue);
        ASSERT_EQ(service->liveWorkers(), 1) << i;
    }
    EXPECT_EQ(service->status().state, ServiceState::Running);
    service->ServiceCtrlHandler(watch::Control::Stop);
    EXPECT_EQ(service->liveWorkers(), 0);
    EXPECT_EQ(stored("RES_SERVICE_MESSAGE"), "Quirn-Online-Service ist beendet !");
    std::lock_guard lock(reportMutex);
    EXPECT_EQ(reports.size(), 1u + 400u + 1u);
}

} // namespace
} // namespace tavrix::test

namespace tavrix::test {
namespace {

// A record whose last byte arrives anywhere in a pass is in the log within
// one pass: the read comes at most one 200 ms wait later.
TEST_F(WatchTest, RecordReachesTheLogWithinOnePass)
{
    auto scripted = std::make_shared<ScriptedDevice>();
    farEnd = scripted;
    started();
    for (const int offsetMs : {0, 1, 57, 199, 200, 201, 333, 399}) {
        const std::string before = readFile(logPath());
        const auto lastByte = clock.now() + std::chrono::milliseconds(offsetMs);
        scripted->burst("I000A00001F\r\n", lastByte);
        int turnsTaken = 0;
        while (readFile(logPath()) == before && turnsTaken < 10) {
            const auto beforeTurn = clock.now();
            ASSERT_TRUE(service->workerTurn());
            ++turnsTaken;
            if (readFile(logPath()) != before) {
                // The read is the last thing of the pass, before the wait after a record.
                const auto readAt = beforeTurn + std::chrono::milliseconds(200);
                EXPECT_GE(readAt, lastByte) << offsetMs;
                EXPECT_LE(readAt - lastByte, std::chrono::milliseconds(400)) << offsetMs;
            }
        }
        ASSERT_LT(turnsTaken, 10) << offsetMs;
    }
}

} // namespace
} // namespace tavrix::test
