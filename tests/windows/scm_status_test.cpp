// What the service control manager is told: the status sequence of a start
// that fails for want of requests, and of a start, pause, continue and stop
// against the simulated detector, as SERVICE_STATUS records.
#include "watch/scm_status.h"

#include "watch_fixture.h"

#include <windows.h>

using namespace tavrix;

namespace {

// Fixture: each status the service reports is converted with toScmStatus and collected in sent, in
// the order it was reported.
class ScmSequence : public test::WatchTest {
protected:
    std::vector<watch::ScmStatus> sent;

    std::unique_ptr<watch::QuirnService> makeScmService()
    {
        // The service is built from the WatchTest fixture's registry, ports, clock and event log,
        // with the collecting callback as its status sink.
        return std::make_unique<watch::QuirnService>(watch::ServiceContext{
            *registry, ports, clock, events,
            [this](const watch::ServiceStatus& s) { sent.push_back(watch::toScmStatus(s)); }, false});
    }
};

TEST_F(ScmSequence, AStartWithoutRequestsReportsStoppedOnly)
{
    auto service = makeScmService();
    // With no requests in the exchange key the start ends at once, and no running or pending
    // record is sent before the stopped one.
    service->ServiceMain();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].currentState, static_cast<std::uint32_t>(SERVICE_STOPPED));
    EXPECT_EQ(sent[0].serviceType, static_cast<std::uint32_t>(SERVICE_WIN32_OWN_PROCESS));
    // The accepted controls are set even in the stopped record.
    EXPECT_EQ(sent[0].controlsAccepted,
              static_cast<std::uint32_t>(SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_PAUSE_CONTINUE));
    EXPECT_EQ(sent[0].win32ExitCode, 0u);
    EXPECT_EQ(sent[0].serviceSpecificExitCode, 0u);
    EXPECT_EQ(sent[0].checkPoint, 0u);
    EXPECT_EQ(sent[0].waitHint, 0u);
}

TEST_F(ScmSequence, StartPauseContinueInterrogateStop)
{
    // Requests are written before the start, with a log file inside the test's temporary folder.
    requests("3", "1", (dir.path() / "log").string(), "1");
    auto service = makeScmService();
    service->ServiceMain();
    service->ServiceCtrlHandler(watch::Control::Pause);
    service->ServiceCtrlHandler(watch::Control::Continue);
    // Interrogate reports the current state again, which is why RUNNING appears twice in a row
    // below.
    service->ServiceCtrlHandler(watch::Control::Interrogate);
    service->ServiceCtrlHandler(watch::Control::Stop);
    std::vector<std::uint32_t> states;
    for (const auto& s : sent) {
        states.push_back(s.currentState);
        // No pending states are reported, so every record has a zero wait hint and checkpoint.
        EXPECT_EQ(s.waitHint, 0u);
        EXPECT_EQ(s.checkPoint, 0u);
    }
    EXPECT_EQ(states, (std::vector<std::uint32_t>{SERVICE_RUNNING, SERVICE_PAUSED, SERVICE_RUNNING, SERVICE_RUNNING,
                                                  SERVICE_STOPPED}));
}

TEST(ScmControls, TheManagersCodesAndTheOthers)
{
    struct Case { const char* label; DWORD code; bool known; watch::Control control; };
    const Case cases[] = {
        {"stop", SERVICE_CONTROL_STOP, true, watch::Control::Stop},
        {"pause", SERVICE_CONTROL_PAUSE, true, watch::Control::Pause},
        {"continue", SERVICE_CONTROL_CONTINUE, true, watch::Control::Continue},
        {"interrogate", SERVICE_CONTROL_INTERROGATE, true, watch::Control::Interrogate},
        {"shutdown", SERVICE_CONTROL_SHUTDOWN, false, {}},
        {"parameter change", SERVICE_CONTROL_PARAMCHANGE, false, {}},
    };
    for (const auto& c : cases) {
        watch::Control got{};
        EXPECT_EQ(watch::controlOf(c.code, got), c.known) << c.label;
        if (c.known)
            EXPECT_EQ(got, c.control) << c.label;
    }
}

} // namespace
