// quirn download, clear, setclock, online: the device conversations of
// Quirndesk without windows, answering every question with its default.
//
// Each command checks its arguments (exit 2), then gets its session, the
// clock and ports it talks through (exit 1 when there is none, as with a
// damaged settings store), then talks (exit 0 or 1).
#include "cli_host/cli_host.h"
#include "cli/device_options.h"
#include "cli/quirn.h"
#include "cli/session.h"
#include "cli/terminal.h"

#include "evaluation/evaluation.h"
#include "device/device_link.h"
#include "device/protocol_lines.h"
#include "device/online_stream.h"

#include <atomic>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <filesystem>

namespace tavrix::cli {
namespace {

std::atomic<bool> g_interrupted{false};

extern "C" void onInterrupt(int)
{
    g_interrupted = true;
}

// What the download changes in the window has no window here; the
// calculation after a download runs the same evaluation as `quirn evaluate`.
// The transfer's counts, shown in the window's progress bar, become the
// progress line on a terminal.
class CliLinkView final : public device::LinkView {
public:
    explicit CliLinkView(std::function<int()> calculation, DownloadProgress* progress = nullptr)
        : calculation_(std::move(calculation)), progress_(progress)
    {
    }
    void calculate() override
    {
        if (calculation_)
            evaluationStatus = calculation_();
    }
    void setTransferTimer(bool on) override
    {
        if (progress_ && on)
            progress_->start();
        else if (progress_)
            progress_->finish();
    }
    void showTransferCounts(int /*previous*/, int current) override
    {
        if (progress_)
            progress_->update(current);
    }
    int evaluationStatus = 0;

private:
    std::function<int()> calculation_;
    DownloadProgress* progress_;
};

// The ports whose last download was saved nowhere, kept in the settings
// store so that a later `quirn clear` (another process) sees them: one text
// value per port, named as the command names the port, holding the dated
// name the download would have had. Quirndesk and `quirn reg` see it too.
constexpr const char* kSavedNowhereKey = "\\SOFTWARE\\TAVRIX\\quirn\\Saved nowhere";

bool markSavedNowhere(platform::Registry* registry, const std::string& port, const std::string& download)
{
    auto key = registry ? registry->openKey(kSavedNowhereKey, platform::Registry::Open::Create) : nullptr;
    return key && key->writeText(port, download);
}

bool isSavedNowhere(platform::Registry* registry, const std::string& port)
{
    auto key = registry ? registry->openKey(kSavedNowhereKey, platform::Registry::Open::Existing) : nullptr;
    return key && key->readValue(port).has_value();
}

void forgetSavedNowhere(platform::Registry* registry, const std::string& port)
{
    if (!isSavedNowhere(registry, port))
        return;
    if (auto key = registry->openKey(kSavedNowhereKey, platform::Registry::Open::Existing))
        key->deleteValue(port);
}

} // namespace

int cmdDownload(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                const SessionMaker& sessions)
{
    auto options = parseDeviceOptions(args, err, {});
    if (!options)
        return 2;
    CliHost host(err);
    auto session = sessions(*options, host);
    if (!session)
        return 1;
    Session& s = *session;
    const auto workDir = std::filesystem::current_path();
    // The calculation that follows a download: the fresh "QUIRN.DAT",
    // evaluated exactly as `quirn evaluate` does it.
    evaluation::EvaluationState evaluationState;
    DownloadProgress progress(err, s.clock, writesToTerminal(err));
    CliLinkView view(
        [&]() -> int {
            std::setlocale(LC_ALL, "");
            const evaluation::EvaluationEnv env{host, s.clock, workDir, "File : " + s.state.gRawFileName,
                                                evaluation::kVersionText, {}};
            return calculateAndPrintLog(evaluationState, env, out);
        },
        &progress);
    device::DeviceLink device(s.ports, host, s.state, view, workDir);
    if (!device.TestPort(s.state.gComPort))
        host.note("port " + options->portName() + " could not be opened");
    const device::DownloadOutcome outcome = device.Button2Click();
    const std::string port = options->portName();
    switch (outcome) {
    case device::DownloadOutcome::Stored:
        forgetSavedNowhere(s.registry, port);
        host.note("dump stored in " + (workDir / "QUIRN.DAT").string() + " and "
                  + (workDir / s.state.gRawFileName).string());
        return view.evaluationStatus;
    case device::DownloadOutcome::StoreFailed:
        // A copy was kept, and named: the memory may be cleared.
        forgetSavedNowhere(s.registry, port);
        return 1;
    case device::DownloadOutcome::StoredNowhere:
        if (!markSavedNowhere(s.registry, port, s.state.gRawFileName))
            host.note("the settings store could not note it, so \"quirn clear\" will not stop you: take care");
        err << "quirn download: the detector's memory was saved nowhere: do not clear it; \"quirn clear\" on "
            << port << " refuses until a download from " << port << " has been stored\n";
        return 1;
    default:
        return 1;
    }
}

int cmdClear(const std::vector<std::string>& args, std::ostream& /*out*/, std::ostream& err,
             const SessionMaker& sessions)
{
    auto options = parseDeviceOptions(args, err, {}, {"--force"});
    if (!options)
        return 2;
    CliHost host(err);
    auto session = sessions(*options, host);
    if (!session)
        return 1;
    Session& s = *session;
    const std::string port = options->portName();
    const bool force = options->flags.count("--force") > 0;
    // The memory is the only copy of a download that was saved nowhere.
    if (!force && isSavedNowhere(s.registry, port)) {
        err << "quirn clear: the last download from " << port
            << " was saved nowhere, so the detector's memory is its only copy: download it again first (or clear "
               "with --force to lose it)\n";
        return 1;
    }
    CliLinkView view(nullptr);
    device::DeviceLink device(s.ports, host, s.state, view);
    if (!device.Button5Click())
        return 1;
    forgetSavedNowhere(s.registry, port);
    return 0;
}

int cmdSetclock(const std::vector<std::string>& args, std::ostream& /*out*/, std::ostream& err,
                const SessionMaker& sessions)
{
    auto options = parseDeviceOptions(args, err, {"--at"});
    if (!options)
        return 2;
    std::optional<std::tm> at;
    if (auto it = options->values.find("--at"); it != options->values.end()) {
        at = parseTimeStamp(it->second);
        if (!at) {
            err << "quirn setclock: --at wants a date and time that exist, as \"yyyy-mm-dd hh:nn:ss\" (for example "
                   "\"2024-02-29 23:59:00\"), not '"
                << it->second << "'\n";
            return 2;
        }
    }
    CliHost host(err);
    auto session = sessions(*options, host);
    if (!session)
        return 1;
    Session& s = *session;
    CliLinkView view(nullptr);
    device::DeviceLink device(s.ports, host, s.state, view);
    // The clock setting talks on the port the program has selected and opened.
    if (!device.TestPort(s.state.gComPort))
        host.note("port " + options->portName() + " could not be opened");
    return device.StelleUhrDatum(!at, at) ? 0 : 1;
}

int cmdOnline(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
              const SessionMaker& sessions)
{
    auto options = parseDeviceOptions(args, err, {"--interval", "--records", "--format"});
    if (!options)
        return 2;
    // json: one object per record on standard output, for scripts; the
    // heading and the interval's line become notes on standard error.
    bool json = false;
    if (auto it = options->values.find("--format"); it != options->values.end()) {
        if (it->second != "text" && it->second != "json") {
            err << "quirn online: --format is text or json\n";
            return 2;
        }
        json = it->second == "json";
    }
    int interval = 0;
    long records = -1;
    if (auto it = options->values.find("--interval"); it != options->values.end()) {
        interval = std::atoi(it->second.c_str());
        if (interval != 10 && interval != 30 && interval != 60) {
            err << "quirn online: --interval is 10, 30 or 60\n";
            return 2;
        }
    }
    if (auto it = options->values.find("--records"); it != options->values.end()) {
        records = std::atol(it->second.c_str());
        if (records < 1) {
            err << "quirn online: --records wants a positive number\n";
            return 2;
        }
    }
    CliHost host(err);
    auto session = sessions(*options, host);
    if (!session)
        return 1;
    Session& s = *session;
    CliLinkView view(nullptr);
    device::DeviceLink device(s.ports, host, s.state, view);
    const auto port = s.state.gComPort;
    if (!device.TestPort(port)) {
        host.note("port " + options->portName() + " could not be opened");
        return 1;
    }
    g_interrupted = false;
    auto oldInt = std::signal(SIGINT, onInterrupt);
    auto oldTerm = std::signal(SIGTERM, onInterrupt);

    if (!json)
        out << device::kProtocolHeading << std::endl;
    s.ports.SerialClear(port, serial::kDirReceive);
    if (interval) {
        auto command = interval == 10 ? device::OnlineCommand::Interval10s
                     : interval == 30 ? device::OnlineCommand::Interval30s
                                      : device::OnlineCommand::Interval60s;
        device::SendOnlineCommand(s.ports, port, command);
        const std::string line = device::intervalSetLine(device::timeStampText(s.clock.wallNow()), interval);
        if (json)
            host.note(line);
        else
            out << line << std::endl;
    }
    long shown = 0;
    bool toldWaiting = false;
    auto stop = [&] { return g_interrupted || s.stopRequested(); };
    while (!stop() && (records < 0 || shown < records)) {
        // The window's two-second tick, in small steps so an interrupt ends it soon.
        for (int i = 0; i < 20 && !stop(); ++i)
            s.clock.sleepMs(100);
        if (stop())
            break;
        auto read = device::ReadOnlineRecord(s.ports, port);
        if (read.result == device::OnlineRead::Result::Discarded) {
            host.message("Error", device::kFaultyFirstByte);
        } else if (read.result == device::OnlineRead::Result::Record) {
            auto record = device::DecodeOnlineRecord(read.text, s.clock.wallNow());
            if (json)
                out << onlineRecordJson(record) << std::endl;
            else
                out << device::recordLine(device::timeStampText(record.timeStamp), record) << std::endl;
            ++shown;
        } else if (!toldWaiting) {
            // A silent device is no error: the records come when it sends them.
            host.note("waiting for the detector's records on " + options->portName()
                      + "; there is no time-out: press Ctrl+C to stop");
            toldWaiting = true;
        }
    }
    std::signal(SIGINT, oldInt);
    std::signal(SIGTERM, oldTerm);
    return 0;
}

} // namespace tavrix::cli
