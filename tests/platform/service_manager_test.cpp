/*
 * Tests starting, pausing, resuming and stopping a service in two ways: through a built-in
 * supervisor that runs a command and keeps a record (a process number and its start time) and a
 * reported state under XDG_RUNTIME_DIR, and through systemctl calls. The Supervisor fixture sets
 * both runtime and config folders to its own temporary folder, so records, state reports and
 * uninstall marks stay apart between tests, and it stops a running service in TearDown. A state is
 * judged by the recorded process being alive and the same one, then by its last report. The
 * SystemdBackend fixture puts a shell-script systemctl first in PATH that logs its arguments, so
 * each test can compare the exact calls made.
 */
#include "platform/service_manager.h"

#include "platform/files.h"
#include "run_program.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

// environ is passed to posix_spawnp so the child gets this process's environment.
extern char** environ;

using namespace tavrix::platform;

namespace {

// Runs `argv` with its output in `log`; the exit status, or -1.
int runInto(std::vector<std::string> argv, const std::filesystem::path& log)
{
    // The pointers point into argv, which is held by value and lives until the function returns;
    // the list must end in nullptr.
    std::vector<char*> args;
    for (auto& a : argv)
        args.push_back(a.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The log is opened as descriptor 1, then duplicated onto 2, so both outputs go to the one
    // file; the dup2 must come after the open.
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = 0;
    // posix_spawnp looks the program up in PATH.
    int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    // Any failure to spawn or wait, or an end by signal, gives -1.
    if (rc != 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

constexpr const char* kName = "TestService";

// Every test gets a runtime folder of its own, so records never meet.
class Supervisor : public ::testing::Test {
protected:
    tavrix::test::TempDir dir;
    std::unique_ptr<ServiceControl> service;

    void SetUp() override
    {
        ::chmod(dir.path().c_str(), 0700);
        setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1);
        // The marks of installation go below the test's own folder.
        setenv("XDG_CONFIG_HOME", (dir.path() / "config").c_str(), 1);
        // A cross-built test starts the service through its emulator.
        std::vector<std::string> command = tavrix::test::emulatorFor(TAVRIX_TEST_SERVICE);
        command.push_back(TAVRIX_TEST_SERVICE);
        service = openSupervisedService(kName, command, SystemClock::instance());
    }
    void TearDown() override
    {
        // A running service is stopped so no child process outlives the test.
        if (service->state() != ServiceState::Stopped)
            service->stop();
        unsetenv("XDG_RUNTIME_DIR");
        unsetenv("XDG_CONFIG_HOME");
    }

    // The state, once it has settled on `want` or after five seconds.
    ServiceState settle(ServiceState want)
    {
        // Polls every 20 ms, at most 250 times: 250 × 20 ms = 5 s.
        ServiceState now = service->state();
        for (int i = 0; i < 250 && now != want; ++i) {
            SystemClock::instance().sleepMs(20);
            now = service->state();
        }
        return now;
    }

    long recordedPid()
    {
        // The record starts with the process number; 0 is returned if it cannot be read.
        std::ifstream in(serviceRecordFile(kName));
        long pid = 0;
        in >> pid;
        return pid;
    }
};

TEST_F(Supervisor, StartPauseContinueStop)
{
    ASSERT_TRUE(service->installed());
    EXPECT_EQ(service->state(), ServiceState::Stopped);
    ASSERT_EQ(service->start(), ServiceResult::Ok) << service->lastError();
    EXPECT_EQ(settle(ServiceState::Running), ServiceState::Running);
    // A second start while running reports AlreadyRunning and does not launch another copy.
    EXPECT_EQ(service->start(), ServiceResult::AlreadyRunning);
    EXPECT_EQ(service->pause(), ServiceResult::Ok);
    EXPECT_EQ(settle(ServiceState::Paused), ServiceState::Paused);
    EXPECT_EQ(service->resume(), ServiceResult::Ok);
    EXPECT_EQ(settle(ServiceState::Running), ServiceState::Running);
    EXPECT_EQ(service->stop(), ServiceResult::Ok);
    EXPECT_EQ(service->state(), ServiceState::Stopped);
    // A clean stop removes the record.
    EXPECT_FALSE(std::filesystem::exists(serviceRecordFile(kName)));
}

TEST_F(Supervisor, ControlsOfAStoppedServiceAreNotActive)
{
    EXPECT_EQ(service->stop(), ServiceResult::NotActive);
    EXPECT_EQ(service->pause(), ServiceResult::NotActive);
    EXPECT_EQ(service->resume(), ServiceResult::NotActive);
}

TEST_F(Supervisor, AKilledServiceReadsStoppedAndStartsAgain)
{
    ASSERT_EQ(service->start(), ServiceResult::Ok) << service->lastError();
    ASSERT_EQ(settle(ServiceState::Running), ServiceState::Running);
    // Its last report still says "running"; the record's process is gone.
    ASSERT_EQ(::kill(static_cast<pid_t>(recordedPid()), SIGKILL), 0);
    EXPECT_EQ(settle(ServiceState::Stopped), ServiceState::Stopped);
    EXPECT_EQ(service->stop(), ServiceResult::NotActive);
    ASSERT_EQ(service->start(), ServiceResult::Ok) << service->lastError();
    EXPECT_EQ(settle(ServiceState::Running), ServiceState::Running);
}

TEST_F(Supervisor, ARecordWhosePidWasReusedReadsStopped)
{
    // This test program runs under the recorded number, but started at
    // another time than the record says: not the service.
    ASSERT_TRUE(replaceFile(serviceRecordFile(kName), std::to_string(::getpid()) + " 1\n"));
    reportServiceState(kName, ServiceState::Running);
    EXPECT_EQ(service->state(), ServiceState::Stopped);
    EXPECT_EQ(service->stop(), ServiceResult::NotActive);
    ASSERT_EQ(service->start(), ServiceResult::Ok) << service->lastError();
    // The new start records the service's process, not this one.
    EXPECT_NE(recordedPid(), ::getpid());
}

TEST_F(Supervisor, AMissingProgramIsNotInstalled)
{
    // The command names a file that does not exist.
    auto missing = openSupervisedService(kName, {(dir.path() / "nothing").string()}, SystemClock::instance());
    EXPECT_FALSE(missing->installed());
    EXPECT_EQ(missing->start(), ServiceResult::NotInstalled);
    EXPECT_EQ(missing->state(), ServiceState::Stopped);
}

// Under the built-in supervisor a program beside quirn counts as installed,
// as it always has; "uninstall" leaves a mark that takes it out of service
// until the next "install".
TEST_F(Supervisor, UninstallTakesItOutOfServiceUntilInstalledAgain)
{
    // With no uninstall mark the program counts as installed.
    ASSERT_TRUE(service->installed());   // no mark: an installation from before marks existed
    ASSERT_EQ(service->start(), ServiceResult::Ok) << service->lastError();
    ASSERT_EQ(settle(ServiceState::Running), ServiceState::Running);
    ASSERT_EQ(service->stop(), ServiceResult::Ok);

    std::string error;
    ASSERT_EQ(uninstallSupervisedService(kName, error), ServiceResult::Ok) << error;
    EXPECT_TRUE(std::filesystem::exists(supervisedUninstallMark(kName)));
    EXPECT_FALSE(service->installed());
    EXPECT_EQ(service->state(), ServiceState::Stopped);
    EXPECT_EQ(service->start(), ServiceResult::NotInstalled);
    // The error tells the user the command to install it again.
    EXPECT_NE(service->lastError().find("quirn service install"), std::string::npos) << service->lastError();
    EXPECT_EQ(service->state(), ServiceState::Stopped);
    // Uninstalling twice reports NotInstalled the second time.
    EXPECT_EQ(uninstallSupervisedService(kName, error), ServiceResult::NotInstalled);
    // Another handle on the same service sees the same.
    EXPECT_FALSE(openSupervisedService(kName, {TAVRIX_TEST_SERVICE}, SystemClock::instance())->installed());

    ASSERT_EQ(installSupervisedService(kName, error), ServiceResult::Ok) << error;
    EXPECT_FALSE(std::filesystem::exists(supervisedUninstallMark(kName)));
    EXPECT_TRUE(service->installed());
    ASSERT_EQ(service->start(), ServiceResult::Ok) << service->lastError();
    EXPECT_EQ(settle(ServiceState::Running), ServiceState::Running);
}

TEST_F(Supervisor, AProgramThatEndsAtOnceFailsToStart)
{
    // /bin/false exits at once without writing output.
    auto failing = openSupervisedService(kName, {"/bin/false"}, SystemClock::instance());
    EXPECT_EQ(failing->start(), ServiceResult::Failed);
    // It wrote nothing: no log to point to.
    EXPECT_EQ(failing->lastError(), "/bin/false ended at once");
    // endedAtStart tells this case apart from other start failures.
    EXPECT_TRUE(failing->endedAtStart());
    EXPECT_EQ(failing->state(), ServiceState::Stopped);
    EXPECT_FALSE(std::filesystem::exists(serviceRecordFile(kName)));
}

// A start the supervisor accepted is a start: a service that reports a state
// and ends at once (as Quirnwatch does without its requests) was started.
TEST_F(Supervisor, AServiceThatReportsAndEndsAtOnceWasStarted)
{
    // Each report text is written to the state file by a script that then ends.
    for (const char* report : {"stopped", "start pending", "running"}) {
        SCOPED_TRACE(report);
        const auto program = dir.path() / "reports-and-ends";
        // The script prints the report into the service's state file and exits with status 0.
        ASSERT_TRUE(replaceFile(program, std::string("#!/bin/sh\nprintf '") + report + "\\n' > \""
                                             + serviceStateFile(kName).string() + "\"\n"));
        ::chmod(program.c_str(), 0700);
        auto quick = openSupervisedService(kName, {program.string()}, SystemClock::instance());
        EXPECT_EQ(quick->start(), ServiceResult::Ok) << quick->lastError();
        // Whatever it reported, the process has ended, so the state settles on Stopped and there
        // is nothing left to stop.
        EXPECT_EQ(settle(ServiceState::Stopped), ServiceState::Stopped);
        EXPECT_EQ(quick->stop(), ServiceResult::NotActive);
        EXPECT_FALSE(std::filesystem::exists(serviceRecordFile(kName)));
    }
}

TEST_F(Supervisor, AProgramThatCannotBeRunFailsToStart)
{
    const auto program = dir.path() / "not-a-program";
    // The string is split after "\x7f" because 'E' is a hex digit and would otherwise be read as
    // part of the escape; the file starts like an ELF executable but cannot run.
    ASSERT_TRUE(replaceFile(program, std::string("\x7f" "ELF garbage")));
    ::chmod(program.c_str(), 0700);
    auto broken = openSupervisedService(kName, {program.string()}, SystemClock::instance());
    EXPECT_EQ(broken->start(), ServiceResult::Failed);
    EXPECT_NE(broken->lastError().find(program.string()), std::string::npos) << broken->lastError();
    EXPECT_EQ(broken->state(), ServiceState::Stopped);
}

TEST(ServiceState, ReportsRoundTrip)
{
    tavrix::test::TempDir dir;
    setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1);
    // Each state must read back as itself.
    for (auto s : {ServiceState::Stopped, ServiceState::StartPending, ServiceState::StopPending, ServiceState::Running,
                   ServiceState::ContinuePending, ServiceState::PausePending, ServiceState::Paused}) {
        SCOPED_TRACE(toString(s));
        reportServiceState(kName, s);
        ServiceState back{};
        ASSERT_TRUE(readReportedState(kName, back));
        EXPECT_EQ(back, s);
    }
    struct stat st {};
    // The reports go in a "tavrix" folder below the runtime folder, made private (0700).
    ASSERT_EQ(::stat((dir.path() / "tavrix").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    unsetenv("XDG_RUNTIME_DIR");
}

TEST(SystemdUnit, PassesSystemdAnalyzeVerify)
{
    // The test is skipped where systemd-analyze is not installed.
    if (::access("/usr/bin/systemd-analyze", X_OK) != 0 && ::access("/bin/systemd-analyze", X_OK) != 0)
        GTEST_SKIP() << "systemd-analyze is not installed";
    tavrix::test::TempDir dir;
    // A path with a space and a percent sign, quoted as the unit needs it.
    auto folder = dir.path() / "my 100% tools";
    std::filesystem::create_directories(folder);
    auto program = folder / "quirnwatch";
    std::filesystem::copy_file(TAVRIX_TEST_SERVICE, program);
    std::string text = systemdUnitText(program);
    EXPECT_NE(text.find("Restart=on-failure\n"), std::string::npos);
    // The expected ExecStart line quotes the path, doubles its "%" to "%%", and adds --service;
    // the replace works on a copy of the folder string.
    EXPECT_NE(text.find("ExecStart=\"" + folder.string().replace(folder.string().find('%'), 1, "%%")
                        + "/quirnwatch\" --service\n"),
              std::string::npos)
        << text;
    auto unit = dir.path() / "quirnwatch.service";
    ASSERT_TRUE(replaceFile(unit, text));
    auto log = dir.path() / "verify.log";
    // --man=no skips the man page checks; the log must also be empty, so a warning fails the test
    // too.
    EXPECT_EQ(runInto({"systemd-analyze", "verify", "--man=no", unit.string()}, log), 0) << tavrix::test::readFile(log);
    EXPECT_EQ(tavrix::test::readFile(log), "");
}

} // namespace

namespace {

// A systemctl of our own first in PATH: it notes its arguments, and answers
// is-active with 0 only while the file "active" exists.
class SystemdBackend : public ::testing::Test {
protected:
    tavrix::test::TempDir dir;
    std::string savedPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    // Names the test service beside this test program (serviceProgram).
    static constexpr const char* kUnitName = "Test_Service";

    void SetUp() override
    {
        auto fake = dir.path() / "systemctl";
        // The script appends its arguments to "calls" and, for is-active, exits with the status of
        // testing for the "active" file.
        ASSERT_TRUE(replaceFile(fake, "#!/bin/sh\n"
                                      "echo \"$*\" >> '" + dir.file("calls") + "'\n"
                                      "case \"$*\" in *is-active*) test -e '" + dir.file("active") + "' ;; esac\n"));
        ::chmod(fake.c_str(), 0700);
        // The script's folder goes first in PATH, so it is found before any real systemctl.
        setenv("PATH", (dir.path().string() + ":" + savedPath).c_str(), 1);
        setenv("XDG_CONFIG_HOME", dir.file("config").c_str(), 1);
        // The runtime folder is made private (0700) before it is used.
        std::filesystem::create_directory(dir.path() / "run");
        ::chmod(dir.file("run").c_str(), 0700);
        setenv("XDG_RUNTIME_DIR", dir.file("run").c_str(), 1);
    }
    void TearDown() override
    {
        setenv("PATH", savedPath.c_str(), 1);
        unsetenv("XDG_CONFIG_HOME");
        unsetenv("XDG_RUNTIME_DIR");
        unsetenv("XDG_CONFIG_HOME");
    }
    // The calls since the last look, one per line.
    std::string calls()
    {
        std::string text = tavrix::test::readFile(dir.path() / "calls");
        std::filesystem::remove(dir.path() / "calls");
        return text;
    }
    void setActive(bool on)
    {
        if (on)
            ASSERT_TRUE(replaceFile(dir.path() / "active", ""));
        else
            std::filesystem::remove(dir.path() / "active");
    }
};

TEST_F(SystemdBackend, InstallControlAndUninstall)
{
    ASSERT_TRUE(systemdUserManagerReachable());
    // The calls made by the reachability check are dropped.
    calls();
    std::string error;
    ASSERT_EQ(installService(kUnitName, error), ServiceResult::Ok) << error;
    // The unit file name is the service name in lower case.
    auto unit = dir.path() / "config/systemd/user/test_service.service";
    EXPECT_EQ(systemdUnitFile(kUnitName), unit);
    EXPECT_EQ(tavrix::test::readFile(unit), systemdUnitText(serviceProgram(kUnitName)));
    // Installing checks the user manager first, then writes the unit and reloads it.
    EXPECT_EQ(calls(), "--user show-environment\n--user daemon-reload\n");

    auto service = openService(kUnitName);
    EXPECT_TRUE(service->installed());
    // The script answers is-active with failure while no "active" file exists, so the state reads
    // Stopped and pause and stop find nothing to act on.
    EXPECT_EQ(service->state(), ServiceState::Stopped);
    EXPECT_EQ(service->pause(), ServiceResult::NotActive);
    EXPECT_EQ(service->stop(), ServiceResult::NotActive);
    calls();
    EXPECT_EQ(service->start(), ServiceResult::Ok);
    // start asks is-active first, then starts the unit.
    EXPECT_EQ(calls(), "--user --quiet is-active test_service.service\n--user start test_service.service\n");

    setActive(true);
    EXPECT_EQ(service->start(), ServiceResult::AlreadyRunning);
    // An active unit that has not reported yet reads StartPending.
    EXPECT_EQ(service->state(), ServiceState::StartPending);
    reportServiceState(kUnitName, ServiceState::Running);
    EXPECT_EQ(service->state(), ServiceState::Running);
    calls();
    EXPECT_EQ(service->pause(), ServiceResult::Ok);
    EXPECT_EQ(service->resume(), ServiceResult::Ok);
    EXPECT_EQ(service->stop(), ServiceResult::Ok);
    // pause sends SIGUSR1 and resume SIGUSR2 to the main process; each control is preceded by an
    // is-active check.
    EXPECT_EQ(calls(), "--user --quiet is-active test_service.service\n"
                       "--user kill --kill-whom=main -s SIGUSR1 test_service.service\n"
                       "--user --quiet is-active test_service.service\n"
                       "--user kill --kill-whom=main -s SIGUSR2 test_service.service\n"
                       "--user --quiet is-active test_service.service\n"
                       "--user stop test_service.service\n");

    // Ended without a last report: stopped, whatever it said before.
    setActive(false);
    // Once the unit is inactive, any earlier report, here Paused, is ignored.
    reportServiceState(kUnitName, ServiceState::Paused);
    EXPECT_EQ(service->state(), ServiceState::Stopped);

    // Uninstalling removes the unit file, after which the service is no longer installed and
    // cannot be started.
    ASSERT_EQ(uninstallService(kUnitName, error), ServiceResult::Ok) << error;
    EXPECT_FALSE(std::filesystem::exists(unit));
    EXPECT_FALSE(service->installed());
    EXPECT_EQ(service->start(), ServiceResult::NotInstalled);
}

} // namespace
