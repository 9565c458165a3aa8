// quirnsim: a simulated Tavrix detector on a pseudo-terminal.
//
// It opens a pseudo-terminal, links its device path at the path the user
// names, and answers there in real time as the detector does, until SIGINT or
// SIGTERM; then it removes the link. Programs open the link as they would the
// device's serial port. With --step-cpm, SIGUSR1 steps the count rate to the
// stepped one and SIGUSR2 back to --cpm, so a test can raise and lower the
// radiation while the detector runs.
#include "platform/clock.h"
#include "platform/program_info.h"
#include "platform/text.h"
#include "sim/detector.h"
#include "sim/sample_memory.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <poll.h>
#include <sstream>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

using namespace tavrix;
using namespace std::chrono;

namespace {

constexpr const char* kUsage =
    "usage: quirnsim --link PATH [--usb|--rs232] [--listing FILE] [--online]\n"
    "                [--interval 10|30|60] [--cpm RATE] [--step-cpm RATE] [--seed N]\n"
    "                [--silent] [--short N] [--garbage N]\n"
    "                [--stop-after N --stop-for SECONDS] [--vanish-after SECONDS]\n"
    "                [--chatter SECONDS] [--log-records]\n"
    "                [--microcode TEXT|--no-microcode]\n"
    "TEXT may hold \\r, \\n, \\0 and \\\\.\n";

const platform::ProgramInfo kInfo{
    "quirnsim",
    "A simulated Tavrix detector on a pseudo-terminal: it links the terminal's device at PATH and answers\n"
    "there in real time as the detector does, until it is interrupted or terminated",
    {"--link PATH [--usb|--rs232] [--listing FILE] [--online] [OPTION]..."},
    "      --link PATH          where the detector's serial port appears\n"
    "      --usb, --rs232       the model: USB (default) or RS-232, which must be woken first\n"
    "      --listing FILE       the memory to send (default: a sample memory)\n"
    "      --online             an ONLINE model in online mode\n"
    "      --interval 10|30|60  its online interval in seconds\n"
    "      --cpm RATE           its counts per minute; --seed N for the random pulses\n"
    "      --step-cpm RATE      SIGUSR1 steps the counts per minute to RATE, SIGUSR2 back to --cpm\n"
    "      --silent             answer nothing\n"
    "      --short N            send only N bytes of the memory\n"
    "      --garbage N          send N bytes of noise first\n"
    "      --stop-after N --stop-for SECONDS  pause the transfer after N bytes\n"
    "      --vanish-after SECONDS  remove the port, as an unplugged cable\n"
    "      --chatter SECONDS    send a stray byte that often\n"
    "      --log-records        tell on standard error when each line's last byte went out\n"
    "      --microcode TEXT     the answer to \"v\" (\\r, \\n, \\0 and \\\\ allowed); --no-microcode: none\n"};

// Bytes taken from the detector but not yet written to the terminal.
constexpr std::size_t kWriteQueueLimit = 256;
// The longest sleep in the loop, so nothing waits without end.
constexpr milliseconds kLongestSleep{1000};

int gSignalPipe[2] = {-1, -1};
// --log-records: each line end written to the terminal is told with its
// time, for measuring how long a record takes from the line onwards.
bool gLogRecords = false;

// The signal's number goes through the pipe to the loop.
void onSignal(int signal)
{
    const char b = static_cast<char>(signal);
    [[maybe_unused]] ssize_t n = ::write(gSignalPipe[1], &b, 1);
}

struct Arguments {
    std::string link;
    std::string listingFile;
    sim::DetectorOptions options;
    std::optional<double> stepCpm;
};

bool parseCpm(const std::string& text, double& cpm)
{
    char* end = nullptr;
    cpm = text.empty() ? -1 : std::strtod(text.c_str(), &end);
    return !text.empty() && *end == '\0' && cpm >= 0 && cpm <= 60000;
}

bool parseCount(std::string_view text, std::size_t& value)
{
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size();
}

bool parseSeconds(const std::string& text, platform::Clock::Duration& value)
{
    char* end = nullptr;
    const double s = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != '\0' || !(s >= 0) || s > 1e9)
        return false;
    value = duration_cast<platform::Clock::Duration>(duration<double>(s));
    return true;
}

std::string unescape(std::string_view text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            out.push_back(text[i]);
            continue;
        }
        switch (text[++i]) {
        case 'r': out.push_back('\r'); break;
        case 'n': out.push_back('\n'); break;
        case '0': out.push_back('\0'); break;
        default: out.push_back(text[i]); break;
        }
    }
    return out;
}

// Returns false on a usage error (already reported).
bool parse(int argc, char** argv, Arguments& args)
{
    auto& o = args.options;
    bool stopAfter = false, stopFor = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&](std::string& into) {
            if (i + 1 >= argc)
                return false;
            into = argv[++i];
            return true;
        };
        std::string v;
        std::size_t n = 0;
        bool ok = true;
        if (a == "--link") ok = value(args.link) && !args.link.empty();
        else if (a == "--usb") o.model = sim::DetectorOptions::Model::Usb;
        else if (a == "--rs232") o.model = sim::DetectorOptions::Model::Rs232;
        else if (a == "--listing") ok = value(args.listingFile);
        else if (a == "--online") o.online = true;
        else if (a == "--interval") {
            ok = value(v) && (v == "10" || v == "30" || v == "60");
            if (ok)
                o.onlineIntervalSeconds = std::stoi(v);
        } else if (a == "--cpm") {
            ok = value(v) && parseCpm(v, o.countsPerMinute);
        } else if (a == "--step-cpm") {
            double cpm = 0;
            ok = value(v) && parseCpm(v, cpm);
            args.stepCpm = cpm;
        } else if (a == "--seed") {
            ok = value(v) && parseCount(v, n);
            o.seed = n;
        } else if (a == "--silent") o.silent = true;
        else if (a == "--short") {
            ok = value(v) && parseCount(v, n);
            o.shortTransfer = n;
        } else if (a == "--garbage") {
            ok = value(v) && parseCount(v, n) && n <= sim::SimulatedTavrix::kSendLimit;
            o.garbageBytes = n;
        } else if (a == "--stop-after") {
            ok = value(v) && parseCount(v, n);
            o.stopAfter = n;
            stopAfter = true;
        } else if (a == "--stop-for") {
            ok = value(v) && parseSeconds(v, o.stopFor);
            stopFor = true;
        } else if (a == "--vanish-after") {
            platform::Clock::Duration d{};
            ok = value(v) && parseSeconds(v, d);
            o.vanishAfter = d;
        } else if (a == "--chatter") {
            platform::Clock::Duration d{};
            ok = value(v) && parseSeconds(v, d);
            o.chatterEvery = d;
        } else if (a == "--microcode") {
            ok = value(v);
            o.microcode = unescape(v);
        } else if (a == "--no-microcode") o.microcode.reset();
        else if (a == "--log-records") gLogRecords = true;
        else {
            std::fprintf(stderr, "quirnsim: unknown argument %s\n", a.c_str());
            ok = false;
        }
        if (!ok) {
            std::fputs(kUsage, stderr);
            return false;
        }
    }
    if (args.link.empty() || stopFor != stopAfter) {
        std::fputs(kUsage, stderr);
        return false;
    }
    return true;
}

bool readListing(const std::string& path, std::string& text)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream s;
    s << in.rdbuf();
    text = platform::toCrLf(s.str());
    return true;
}

// A pseudo-terminal keeps the speed a client sets but always reads back 8
// data bits without parity, so the framing is taken as the 7E1 that every
// Tavrix program sets; only speed, stop bits and flow come from the terminal.
serial::LineSettings lineOf(const termios& t)
{
    serial::LineSettings s;
    struct Rate { speed_t code; int baud; };
    static constexpr Rate kRates[] = {{B300, 300},     {B600, 600},     {B1200, 1200},   {B2400, 2400},
                                      {B4800, 4800},   {B9600, 9600},   {B19200, 19200}, {B38400, 38400},
                                      {B57600, 57600}, {B115200, 115200}};
    const speed_t speed = cfgetospeed(&t);
    for (const Rate& r : kRates)
        if (r.code == speed)
            s.baud = r.baud;
    s.stopBits = (t.c_cflag & CSTOPB) ? 2 : 1;
    s.flow = (t.c_cflag & CRTSCTS) ? 1 : 0;
    return s;
}

class Terminal {
public:
    ~Terminal() { close(); }
    bool open(std::string& error)
    {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
            error = std::string("cannot open a pseudo-terminal: ") + std::strerror(errno);
            return false;
        }
        char name[256] = {};
        if (::ptsname_r(master_, name, sizeof name) != 0) {
            error = std::string("cannot name the pseudo-terminal: ") + std::strerror(errno);
            return false;
        }
        path_ = name;
        // Kept open so that a client closing its side does not hang up the master.
        slave_ = ::open(name, O_RDWR | O_NOCTTY);
        termios t{};
        if (slave_ < 0 || ::tcgetattr(slave_, &t) != 0) {
            error = std::string("cannot open ") + name + ": " + std::strerror(errno);
            return false;
        }
        ::cfmakeraw(&t);
        t.c_cflag |= CREAD | CLOCAL;
        ::cfsetispeed(&t, kUnclaimed);
        ::cfsetospeed(&t, kUnclaimed);
        if (::tcsetattr(slave_, TCSANOW, &t) != 0) {
            error = std::string("cannot set ") + name + " raw: " + std::strerror(errno);
            return false;
        }
        ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
        return true;
    }
    void close()
    {
        if (master_ >= 0)
            ::close(master_);
        if (slave_ >= 0)
            ::close(slave_);
        master_ = slave_ = -1;
    }
    int master() const { return master_; }
    const std::string& path() const { return path_; }
    // The settings a client gave its side, once after each time it set them.
    //
    // The C library refuses a setting whose control flags come back from a
    // pseudo-terminal unchanged while parity or data bits differ (the
    // terminal ignores those), so a client setting 7E1 on a terminal that
    // already has its speed would be refused. The terminal therefore holds a
    // speed no client asks for; each client setting replaces it, is seen
    // here, and the mark goes back in.
    std::optional<serial::LineSettings> lineChange()
    {
        termios t{};
        if (::tcgetattr(slave_, &t) != 0 || cfgetospeed(&t) == kUnclaimed)
            return std::nullopt;
        const serial::LineSettings line = lineOf(t);
        ::cfsetispeed(&t, kUnclaimed);
        ::cfsetospeed(&t, kUnclaimed);
        ::tcsetattr(slave_, TCSANOW, &t);
        return line;
    }

private:
    static constexpr speed_t kUnclaimed = B50;
    int master_ = -1;
    int slave_ = -1;
    std::string path_;
};

bool makeLink(const std::string& link, const std::string& target)
{
    struct stat st{};
    if (::lstat(link.c_str(), &st) == 0) {
        if (!S_ISLNK(st.st_mode)) {
            std::fprintf(stderr, "quirnsim: %s exists and is not a link; not replacing it\n", link.c_str());
            return false;
        }
        ::unlink(link.c_str());
    }
    if (::symlink(target.c_str(), link.c_str()) != 0) {
        std::fprintf(stderr, "quirnsim: cannot link %s: %s\n", link.c_str(), std::strerror(errno));
        return false;
    }
    return true;
}

// Removes the link only if it still points at our terminal.
void removeLink(const std::string& link, const std::string& target)
{
    char buf[512];
    const ssize_t n = ::readlink(link.c_str(), buf, sizeof buf - 1);
    if (n > 0 && std::string_view(buf, static_cast<std::size_t>(n)) == target)
        ::unlink(link.c_str());
}

timespec toTimespec(platform::Clock::Duration d)
{
    d = std::clamp<platform::Clock::Duration>(d, platform::Clock::Duration::zero(), kLongestSleep);
    const auto s = duration_cast<seconds>(d);
    return timespec{static_cast<time_t>(s.count()), static_cast<long>((d - s).count())};
}

// The count rates that SIGUSR1 and SIGUSR2 step to (--step-cpm).
struct RateSteps {
    std::optional<double> stepped;
    double normal = 0;
};

// Takes the signals that came: true when one asks to stop; a rate step is
// applied to the detector at once.
bool stopRequested(short revents, sim::SimulatedTavrix& detector, const RateSteps& steps)
{
    if (!(revents & POLLIN))
        return false;
    char b[16];
    const ssize_t n = ::read(gSignalPipe[0], b, sizeof b);
    bool stop = false;
    for (ssize_t i = 0; i < n; ++i) {
        if (b[i] == SIGINT || b[i] == SIGTERM) {
            stop = true;
        } else if (steps.stepped && (b[i] == SIGUSR1 || b[i] == SIGUSR2)) {
            auto o = detector.options();
            o.countsPerMinute = b[i] == SIGUSR1 ? *steps.stepped : steps.normal;
            detector.setOptions(o);
            std::fprintf(stderr, "quirnsim: %g counts per minute\n", o.countsPerMinute);
        }
    }
    return stop;
}

// One turn's traffic: what the computer sent goes to the detector, what the
// detector has to say by now goes out as far as the terminal takes it.
void exchangeBytes(Terminal& terminal, sim::SimulatedTavrix& detector, short revents,
                   platform::Clock::TimePoint now, std::deque<std::uint8_t>& toWrite)
{
    if (auto line = terminal.lineChange())
        detector.lineChanged(*line);
    if (revents & POLLIN) {
        std::uint8_t buf[256];
        const ssize_t n = ::read(terminal.master(), buf, sizeof buf);
        if (n > 0) {
            for (ssize_t i = 0; i < n; ++i)
                detector.receive(buf[i], now);
        }
    }
    detector.deliver(now, toWrite, kWriteQueueLimit - toWrite.size());
    while (!toWrite.empty()) {
        std::uint8_t buf[kWriteQueueLimit];
        const std::size_t n = std::min(toWrite.size(), sizeof buf);
        std::copy_n(toWrite.begin(), n, buf);
        const ssize_t written = ::write(terminal.master(), buf, n);
        if (written <= 0)
            break;   // the terminal is full: wait until it takes more
        if (gLogRecords && std::find(buf, buf + written, '\n') != buf + written) {
            timespec t{};
            ::clock_gettime(CLOCK_REALTIME, &t);
            std::fprintf(stderr, "quirnsim: line written at %lld.%09ld\n", static_cast<long long>(t.tv_sec), t.tv_nsec);
        }
        toWrite.erase(toWrite.begin(), toWrite.begin() + written);
    }
}

// Serves the detector on the terminal until SIGINT or SIGTERM. An unplugged
// detector takes its link and terminal away; the signals are still heard.
void serve(Terminal& terminal, sim::SimulatedTavrix& detector, const std::string& link,
           platform::SystemClock& clock, const RateSteps& steps)
{
    std::deque<std::uint8_t> toWrite;
    bool plugged = true;
    while (true) {
        auto now = clock.now();
        if (plugged && !detector.connected(now)) {
            // Unplugged: the device path disappears, clients see the line hang up.
            removeLink(link, terminal.path());
            terminal.close();
            plugged = false;
            std::fprintf(stderr, "quirnsim: unplugged\n");
        }

        pollfd fds[2] = {{gSignalPipe[0], POLLIN, 0}, {terminal.master(), POLLIN, 0}};
        platform::Clock::Duration wait = kLongestSleep;
        if (plugged) {
            if (!toWrite.empty())
                fds[1].events |= POLLOUT;
            if (toWrite.size() < kWriteQueueLimit)
                if (auto due = detector.nextDue())
                    wait = *due - now;
        }
        const timespec timeout = toTimespec(wait);
        if (::ppoll(fds, plugged ? 2 : 1, &timeout, nullptr) < 0 && errno != EINTR)
            break;
        if (stopRequested(fds[0].revents, detector, steps))
            break;
        if (plugged)
            exchangeBytes(terminal, detector, fds[1].revents, clock.now(), toWrite);
    }
    if (plugged)
        removeLink(link, terminal.path());
}

} // namespace

int main(int argc, char** argv)
{
    if (auto code = platform::handleInfoOptions(kInfo, argc, argv, std::cout))
        return *code;
    Arguments args;
    if (!parse(argc, argv, args))
        return 2;
    if (args.listingFile.empty()) {
        args.options.listing = sim::sampleListing();
        args.options.clearedListing = sim::clearedSampleListing();
    } else if (!readListing(args.listingFile, args.options.listing)) {
        std::fprintf(stderr, "quirnsim: cannot read the listing %s\n", args.listingFile.c_str());
        return 2;
    }

    if (::pipe2(gSignalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return 1;
    struct sigaction sa{};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGINT, &sa, nullptr);
    ::sigaction(SIGTERM, &sa, nullptr);
    if (args.stepCpm) {
        ::sigaction(SIGUSR1, &sa, nullptr);
        ::sigaction(SIGUSR2, &sa, nullptr);
    }

    Terminal terminal;
    std::string error;
    if (!terminal.open(error)) {
        std::fprintf(stderr, "quirnsim: %s\n", error.c_str());
        return 1;
    }
    if (!makeLink(args.link, terminal.path()))
        return 1;

    platform::SystemClock& clock = platform::SystemClock::instance();
    auto detector = std::make_shared<sim::SimulatedTavrix>(clock, args.options);
    std::fprintf(stderr, "quirnsim: serving on %s -> %s\n", args.link.c_str(), terminal.path().c_str());

    serve(terminal, *detector, args.link, clock, RateSteps{args.stepCpm, args.options.countsPerMinute});
    std::fprintf(stderr, "quirnsim: stopped\n");
    return 0;
}
