// quirn on a terminal and in scripts: every command's --help, the download's
// progress line (on a pseudo-terminal, and none through a pipe), and
// `quirn online --format json` read back by a small JSON reader.
#include "cli/quirn.h"
#include "cli/session.h"
#include "cli/terminal.h"

#include "device/device_link.h"
#include "evaluation/live_rate.h"
#include "run_quirn.h"
#include "serial/inprocess_backend.h"
#include "sim/detector.h"
#include "sim/sample_memory.h"
#include "temp_dir.h"
#include "test_store.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <poll.h>
#include <pty.h>
#include <regex>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace tavrix;

// 20 November 2008, 14:05:09 UTC.
platform::Clock::WallTime testWallStart()
{
    using namespace std::chrono;
    return sys_days{year{2008} / 11 / 20} + 14h + 5min + 9s;
}

// quirn's device commands on a VirtualClock against the simulated detector.
struct SimulatedRun {
    explicit SimulatedRun(sim::DetectorOptions options)
        : device(std::make_shared<sim::SimulatedTavrix>(clock, std::move(options)))
    {
    }
    int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
    {
        return cli::runQuirn(args, out, err, [this](const cli::DeviceOptions& o, cli::CliHost&) {
            ports.attach(o.port, std::make_unique<serial::InProcessSerialBackend>(clock, device));
            auto session = std::make_unique<cli::Session>(clock, ports, o);
            registry = test::openTestStore(storeFile);
            session->registry = registry.get();
            return session;
        });
    }

    test::TempDir dir;
    std::string storeFile = dir.file("registry.sqlite3");
    std::unique_ptr<platform::Registry> registry;
    platform::VirtualClock clock{testWallStart()};
    serial::SerialPorts ports{clock, nullptr};
    std::shared_ptr<sim::SimulatedTavrix> device;
};

// ---------------------------------------------------------------- --help

// Every command quirn lists in its own --help (so a command added later is
// covered too) answers --help with its usage on standard output, exit 0,
// touching nothing.
TEST(QuirnHelp, EveryCommandPrintsItsUsage)
{
    const auto all = test::quirn({"--help"});
    ASSERT_EQ(all.status, 0);
    std::vector<std::string> names;
    std::istringstream lines(all.out);
    const std::regex commandLine("^  quirn ([a-z]+)( .*)?$");
    for (std::string line; std::getline(lines, line);) {
        std::smatch m;
        if (std::regex_match(line, m, commandLine))
            names.push_back(m[1]);
    }
    ASSERT_GE(names.size(), 9u) << all.out;
    for (const std::string& name : names) {
        for (const char* help : {"--help", "-h"}) {
            test::TempDir dir;
            const auto r = test::quirnIn(dir.path(), {name, help});
            EXPECT_EQ(r.status, 0) << name << ' ' << help << ": " << r.err;
            EXPECT_EQ(r.out.rfind("Usage: quirn " + name, 0), 0u) << name << ' ' << help << ": " << r.out;
            EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << name;
            EXPECT_NE(all.out.find(r.out.substr(std::string("Usage: ").size())), std::string::npos)
                << name << ": not the usage quirn --help lists";
            EXPECT_EQ(r.err, "") << name;
            EXPECT_TRUE(fs::is_empty(dir.path())) << name << ' ' << help << " wrote files";
        }
    }
}

// --help counts only as the command's first argument: later, or after "--",
// it is the command's own business (here a file name and a stray word).
TEST(QuirnHelp, OnlyTheFirstArgumentAsksForHelp)
{
    test::TempDir dir;
    const auto file = test::quirnIn(dir.path(), {"evaluate", "--", "--help"});
    EXPECT_EQ(file.status, 2);
    EXPECT_NE(file.err.find("cannot read --help"), std::string::npos) << file.err;
    const auto later = test::quirnIn(dir.path(), {"online", "--records", "1", "--help"});
    EXPECT_EQ(later.status, 2);
    EXPECT_EQ(later.out, "");
}

// ---------------------------------------------------------------- progress

struct Captured {
    int status = -1;
    std::string err;
};

// Reads everything from `fd` until its writers are gone (a pipe's end of
// file, or the pseudo-terminal's EIO once the child has ended).
std::string readAll(int fd)
{
    std::string text;
    char buf[4096];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 120000) <= 0)
            break;
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0)
            text.append(buf, static_cast<std::size_t>(n));
        else if (n == 0 || errno != EINTR)
            break;
    }
    return text;
}

// `quirn download` in a child process whose standard error is `errFd`; the
// parent reads `readFd`. The conversation runs in virtual time.
Captured downloadWithStandardError(int errFd, int readFd, int closeInParent)
{
    sim::DetectorOptions o;
    o.listing = sim::sampleListing();
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(readFd);
        ::dup2(errFd, 2);
        SimulatedRun sim(o);
        if (::chdir(sim.dir.path().c_str()) != 0)
            ::_exit(90);
        std::ostringstream out;
        const int status = sim.run({"download", "--port", "COM3", "--usb"}, out, std::cerr);
        std::cerr.flush();
        // The child ends without destructors: its folder goes here.
        std::error_code ec;
        fs::current_path("/", ec);
        fs::remove_all(sim.dir.path(), ec);
        ::_exit(status);
    }
    ::close(closeInParent);
    Captured c;
    c.err = readAll(readFd);
    int wstatus = 0;
    ::waitpid(child, &wstatus, 0);
    c.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    ::close(readFd);
    return c;
}

// The received counts of the progress lines, in their order.
std::vector<int> progressCounts(const std::string& err)
{
    std::vector<int> counts;
    const std::regex line("\rreceived ([0-9]+) of 7070 bytes, ([0-9]+):([0-5][0-9]) left *");
    for (std::sregex_iterator it(err.begin(), err.end(), line), end; it != end; ++it)
        counts.push_back(std::stoi((*it)[1]));
    return counts;
}

TEST(DownloadProgressLine, OnATerminalOneLineGrowsToTheWholeDump)
{
    int master = -1, slave = -1;
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    const Captured c = downloadWithStandardError(slave, master, slave);
    ASSERT_EQ(c.status, 0) << c.err;
    const std::vector<int> counts = progressCounts(c.err);
    // About thirty seconds of transfer, a line each cycle.
    ASSERT_GE(counts.size(), 10u) << c.err;
    EXPECT_TRUE(std::is_sorted(counts.begin(), counts.end())) << c.err;
    EXPECT_GE(counts.back(), 7070) << c.err;
    // The last line says nothing is left and is ended by a line break (the
    // terminal writes \r\n) before the status lines that follow.
    const auto last = c.err.rfind("\rreceived ");
    const auto lineEnd = c.err.find('\n', last);
    ASSERT_NE(lineEnd, std::string::npos);
    EXPECT_NE(c.err.substr(last, lineEnd - last).find("0:00 left"), std::string::npos) << c.err;
    EXPECT_NE(c.err.find("status: Tavrix data read successfully !", lineEnd), std::string::npos) << c.err;
    // Between the transfer's first and last lines nothing else is written.
    const auto first = c.err.find("\rreceived ");
    EXPECT_EQ(c.err.substr(first, last - first).find('\n'), std::string::npos) << c.err;
}

TEST(DownloadProgressLine, ThroughAPipeThereIsNone)
{
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    const Captured c = downloadWithStandardError(ends[1], ends[0], ends[1]);
    ASSERT_EQ(c.status, 0) << c.err;
    EXPECT_NE(c.err.find("status: Tavrix data read successfully !"), std::string::npos) << c.err;
    EXPECT_EQ(c.err.find(" of 7070 bytes"), std::string::npos) << c.err;
    EXPECT_EQ(c.err.find('\r'), std::string::npos) << c.err;
}

TEST(DownloadProgressLine, TimeLeftFollowsTheRateSeen)
{
    platform::VirtualClock clock{testWallStart()};
    std::ostringstream err;
    cli::DownloadProgress progress(err, clock, true);
    progress.update(100);   // before the transfer: nothing
    EXPECT_EQ(err.str(), "");
    progress.start();
    progress.update(0);     // nothing seen yet: the line's speed, 240 bytes a second
    clock.advance(std::chrono::seconds(10));
    progress.update(1000);  // 100 bytes a second: 6070 bytes in 60.7 s
    clock.advance(std::chrono::seconds(10));
    progress.update(7070);
    progress.finish();
    EXPECT_EQ(err.str(), "\r" + cli::DownloadProgress::line(0, device::limits::kCharacterTime * 7070) + "\r"
                             + cli::DownloadProgress::line(1000, std::chrono::milliseconds(60700)) + "\r"
                             + cli::DownloadProgress::line(7070, {}) + "\n");
    EXPECT_EQ(cli::DownloadProgress::line(1000, std::chrono::milliseconds(60700)),
              "received 1000 of 7070 bytes, 1:01 left      ");
    EXPECT_EQ(cli::DownloadProgress::line(0, device::limits::kCharacterTime * 7070),
              "received 0 of 7070 bytes, 0:30 left         ");
    // Hidden: not a byte, not even the line break.
    std::ostringstream quiet;
    cli::DownloadProgress hidden(quiet, clock, false);
    hidden.start();
    hidden.update(10);
    hidden.finish();
    EXPECT_EQ(quiet.str(), "");
    // A string stream is no terminal.
    EXPECT_FALSE(cli::writesToTerminal(quiet));
}

// ---------------------------------------------------------------- JSON

// A JSON object of strings and numbers, as one line holds it: the members'
// texts by name. nullopt when the text is no such object (or has a member
// twice, or anything after it).
std::optional<std::map<std::string, std::string>> parseFlatObject(const std::string& text)
{
    std::size_t at = 0;
    auto skipBlanks = [&] {
        while (at < text.size() && (text[at] == ' ' || text[at] == '\t'))
            ++at;
    };
    auto take = [&](char c) {
        skipBlanks();
        if (at < text.size() && text[at] == c) {
            ++at;
            return true;
        }
        return false;
    };
    auto string = [&]() -> std::optional<std::string> {
        if (!take('"'))
            return std::nullopt;
        std::string s;
        while (at < text.size() && text[at] != '"') {
            if (static_cast<unsigned char>(text[at]) < 0x20 || text[at] == '\\')
                return std::nullopt;   // no control characters; no escapes expected here
            s += text[at++];
        }
        if (at == text.size())
            return std::nullopt;
        ++at;
        return s;
    };
    static const std::regex jsonNumber("-?(0|[1-9][0-9]*)(\\.[0-9]+)?([eE][+-]?[0-9]+)?");
    auto number = [&]() -> std::optional<std::string> {
        skipBlanks();
        const auto end = text.find_first_of(",} ", at);
        if (end == std::string::npos)
            return std::nullopt;
        std::string n = text.substr(at, end - at);
        if (!std::regex_match(n, jsonNumber))
            return std::nullopt;
        at = end;
        return n;
    };
    std::map<std::string, std::string> members;
    if (!take('{'))
        return std::nullopt;
    do {
        auto name = string();
        if (!name || !take(':'))
            return std::nullopt;
        skipBlanks();
        auto value = at < text.size() && text[at] == '"' ? string() : number();
        if (!value || !members.emplace(*name, *value).second)
            return std::nullopt;
    } while (take(','));
    if (!take('}'))
        return std::nullopt;
    skipBlanks();
    return at == text.size() ? std::optional(members) : std::nullopt;
}

TEST(JsonReader, TakesObjectsAndRefusesWhatIsNotJson)
{
    EXPECT_TRUE(parseFlatObject(R"({"a":"x","b":-1.5e3})"));
    for (const char* bad : {R"({"a":1,})", R"({"a":01})", R"({"a":1.})", R"({"a":1,5})", R"({"a":"x")",
                            R"({"a":1}x)", R"({"a":1,"a":2})", R"({a:1})", R"({"a":nan})", R"({"a":"\"})"})
        EXPECT_FALSE(parseFlatObject(bad)) << bad;
}

TEST(OnlineJson, OneObjectPerRecordWithTheServicesRates)
{
    sim::DetectorOptions o;
    o.online = true;
    o.onlineIntervalSeconds = 10;
    SimulatedRun sim(o);
    std::ostringstream out, err;
    ASSERT_EQ(sim.run({"online", "--port", "COM2", "--records", "4", "--format", "json", "--interval", "10"}, out, err),
              0)
        << err.str();
    // Standard output holds the objects alone; the interval's line is a note.
    EXPECT_NE(err.str().find("note: "), std::string::npos);
    EXPECT_EQ(out.str().find("Tavrix ONLINE protokol"), std::string::npos) << out.str();
    std::istringstream lines(out.str());
    int records = 0;
    const std::regex iso("[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z");
    std::string previousTime;
    for (std::string line; std::getline(lines, line); ++records) {
        const auto object = parseFlatObject(line);
        ASSERT_TRUE(object) << line;
        const auto& m = *object;
        for (const char* name : {"time", "kind", "pulses", "seconds", "cpm", "usvh"})
            ASSERT_EQ(m.count(name), 1u) << name << " missing: " << line;
        EXPECT_TRUE(std::regex_match(m.at("time"), iso)) << line;
        EXPECT_GT(m.at("time"), previousTime) << line;
        EXPECT_EQ(m.at("time").substr(0, 11), "2008-11-20T") << line;
        previousTime = m.at("time");
        const long pulses = std::stol(m.at("pulses"));
        const long seconds = std::stol(m.at("seconds"));
        EXPECT_EQ(seconds, 10) << line;
        const evaluation::LiveRate rate = evaluation::liveRateAndDose(pulses, seconds);
        EXPECT_NEAR(std::stod(m.at("cpm")), static_cast<double>(pulses) * 6.0, 1e-6 * static_cast<double>(1 + pulses))
            << line;
        EXPECT_NEAR(std::stod(m.at("usvh")), rate.microsievertsPerHour, 1e-5 * (1 + rate.microsievertsPerHour))
            << line;
    }
    EXPECT_EQ(records, 4) << out.str();
}

TEST(OnlineJson, OnlyTextOrJson)
{
    for (const char* format : {"xml", "JSON", ""}) {
        const auto r = test::quirn({"online", "--port", "COM2", "--format", format});
        EXPECT_EQ(r.status, 2) << format;
        EXPECT_EQ(r.err, "quirn online: --format is text or json\n") << format;
    }
}

TEST(OnlineJson, RecordsThatCoverNoTimeCountAsAMinute)
{
    device::OnlineRecord record;
    record.kind = 'S';
    record.pulses = 42;
    record.coveredSeconds = 0;
    record.timeStamp = testWallStart();
    EXPECT_EQ(cli::onlineRecordJson(record),
              "{\"time\":\"2008-11-20T14:05:09Z\",\"kind\":\"S\",\"pulses\":42,\"seconds\":0,\"cpm\":42,\"usvh\":"
                  + [] {
                        std::ostringstream s;
                        s << evaluation::liveRateAndDose(42, 60).microsievertsPerHour;
                        return s.str();
                    }()
                  + "}");
}

// ---------------------------------------------------------------- Linux words

// The download's box for a USB detector that did not answer keeps its words
// about Windows and, on Linux, adds what to do here.
TEST(LinuxWords, TheUsbReadErrorEndsWithTheLinuxLine)
{
    sim::DetectorOptions o;
    o.silent = true;
    SimulatedRun sim(o);
    const auto saved = fs::current_path();
    fs::current_path(sim.dir.path());
    std::ostringstream out, err;
    const int status = sim.run({"download", "--port", "COM3", "--usb"}, out, err);
    fs::current_path(saved);
    EXPECT_EQ(status, 1);
    EXPECT_NE(err.str().find("Error: Error while reading data from Tavrixs !\\n\\n1.Please check USB cabeling !\\n"
                             "2.Did you forget to press the 'PC'-Button before starting download routine ?\\n\\nTo "
                             "initiate (renew) the USB-driver\\ndisconnet the tavrix from the USB-port !\\nThen "
                             "please wait for about 30 seconds.\\nThis is roughly the time (c)WINDOWS needs internally "
                             "to reorganize the USB-ports.\\n\\nThe application terminates now and must be restarted "
                             "!\\n\\nOn Linux: run quirn doctor in a terminal; it tells why the detector is not "
                             "found.\n"),
              std::string::npos)
        << err.str();
}

} // namespace
