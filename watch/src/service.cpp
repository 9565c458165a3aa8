#include "watch/service.h"

#include "platform/text.h"
#include "device/online_stream.h"
#include "watch/log_file.h"
#include "watch/requests.h"

#include <cstdio>
#include <cstdlib>
#include <system_error>

namespace tavrix::watch {

namespace {

using platform::ServiceState;

constexpr std::int64_t kPassWaitMs = 200;
constexpr std::int64_t kInitWaitMs = 2000;

// The service's texts are written in UTF-8 here and stored as Windows-1252.
std::string ansi(const char* utf8) { return platform::utf8ToCp1252(utf8); }

std::string format(const char* fmt, const std::string& a, int n, const std::string& b)
{
    const int size = std::snprintf(nullptr, 0, fmt, a.c_str(), n, b.c_str());
    std::string r(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
    std::snprintf(r.data(), r.size() + 1, fmt, a.c_str(), n, b.c_str());
    return r;
}

} // namespace

std::string exchangeTimeStamp(platform::Clock::WallTime t)
{
    const std::tm l = localTimeOf(t);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", l.tm_year + 1900, l.tm_mon + 1, l.tm_mday,
                  l.tm_hour, l.tm_min, l.tm_sec);
    return buf;
}

QuirnService::QuirnService(ServiceContext context)
    : ctx_(std::move(context)), key_(ctx_.registry)
{
}

QuirnService::~QuirnService()
{
    if (ctx_.threaded) {
        run_ = false;
        if (worker_.joinable())
            worker_.join();
    }
}

void QuirnService::event(const std::string& utf8Text, EventType type)
{
    ReportServiceEvent(ctx_.events, ctx_.clock, platform::utf8ToCp1252(utf8Text), type);
}

void QuirnService::renewServiceTime()
{
    key_.copy.RES_SERVICE_TIMESTAMP = exchangeTimeStamp(ctx_.clock.wallNow());
}

void QuirnService::writeStartValues()
{
    key_.WriteExchangeValue("RES_SERVICE_TIMESTAMP");
    key_.WriteExchangeValue("RES_SERVICE_MESSAGE");
    key_.WriteExchangeValue("RES_COUNTER");
    publishState();
}

void QuirnService::publishState()
{
    if (ctx_.publisher)
        ctx_.publisher->serviceChanged(status_.state, key_.copy.RES_SERVICE_MESSAGE);
}

// Only ever one of the three interval commands: the callers have checked
// the value with validIntervalRequest.
void QuirnService::sendInterval(const std::string& interval)
{
    ctx_.ports.SerialWriteByte(port_, static_cast<std::uint8_t>(intervalCommand(interval)));
}

void QuirnService::setState(ServiceState state)
{
    status_.state = state;
}

void QuirnService::reportStatus()
{
    if (ctx_.report)
        ctx_.report(status_);
    publishState();
}

bool QuirnService::refuseStart(std::string message)
{
    renewServiceTime();
    key_.copy.RES_SERVICE_MESSAGE = std::move(message);
    writeStartValues();
    ReportServiceEvent(ctx_.events, ctx_.clock, key_.copy.RES_SERVICE_MESSAGE, EventType::Error);
    return false;
}

bool QuirnService::InitService()
{
    key_.ReadExchangeKey();
    key_.loadCounter();
    const ExchangeValues& v = key_.copy;
    if (v.REQ_COMNUM.empty() || v.REQ_INTERVALL.empty() || v.REQ_LOGFILEPATH.empty() ||
        v.REQ_LOGFILETYPE.empty()) {
        renewServiceTime();
        key_.copy.RES_SERVICE_MESSAGE = ansi("Stop wegen fehlender Einträge in REQ_XXX in Registry !");
        writeStartValues();
        ReportServiceEvent(ctx_.events, ctx_.clock, key_.copy.RES_SERVICE_MESSAGE, EventType::Error);
        return false;
    }
    // A number cut to eight bits would open another port, and the first
    // character of the interval goes to the device as a command: refuse
    // both before the port is touched.
    const std::optional<int> com = comPortRequest(v.REQ_COMNUM);
    if (!com)
        return refuseStart(ansi("Stop wegen ungültiger COM-Port-Nummer \"") + v.REQ_COMNUM +
                           ansi("\" in REQ_COMNUM ! Erlaubt sind 1 bis 255"));
    if (!validIntervalRequest(v.REQ_INTERVALL))
        return refuseStart(ansi("Stop wegen ungültigem Zeitintervall \"") + v.REQ_INTERVALL +
                           ansi("\" in REQ_INTERVALL ! Erlaubt sind 1, 2 oder 3"));
    port_ = static_cast<serial::Port>(*com - 1);
    ctx_.ports.SerialOpen(port_);
    ctx_.ports.SerialSetLine(port_, serial::LineSettings{});
    const bool ready = ctx_.ports.SerialIsReady(port_) != 0;
    renewServiceTime();
    if (!ready) {
        key_.copy.RES_SERVICE_MESSAGE = format("%s %d %s", ansi("Stop wegen 'Gewünschter COM-Port"), port_ + 1,
                                               ansi("nicht verfügbar' !"));
        writeStartValues();
        ReportServiceEvent(ctx_.events, ctx_.clock, key_.copy.RES_SERVICE_MESSAGE, EventType::Error);
    } else {
        key_.copy.RES_SERVICE_MESSAGE =
            format("%s %d %s", ansi("Gewünschter COM-Port"), port_ + 1, ansi("ist verfügbar !"));
        writeStartValues();
        event("Der QUIRN-ONLINE-Service-Dienst incl. COM-Port wurde erfolgreich initialisiert",
              EventType::Information);
        sendInterval(key_.copy.REQ_INTERVALL);
        ctx_.ports.SerialClear(port_, 0);
    }
    ctx_.clock.sleepMs(kInitWaitMs);
    return ready;
}

void QuirnService::ServiceMain()
{
    std::unique_lock lock(mutex_);
    status_ = ServiceStatus{};
    setState(ServiceState::StartPending);
    if (InitService()) {
        setState(ServiceState::Running);
        run_ = true;
        startWorker();
    } else {
        setState(ServiceState::Stopped);
        status_.exitCode = 0;
        status_.serviceExitCode = 0;
    }
    reportStatus();
}

void QuirnService::startWorker()
{
    workerActive_ = true;
    ++liveWorkers_;
    if (!ctx_.threaded)
        return;
    try {
        worker_ = std::thread([this] { OnlineWorker(); });
    } catch (const std::system_error&) {
        workerActive_ = false;
        --liveWorkers_;
        event("Der QUIRN-ONLINE-Service-Dienst konnte seinen 'Thread' (Programmfaden) nicht erzeugen",
              EventType::Error);
    }
}

// Waits for the worker to notice the cleared run flag and end. Called
// without the lock.
void QuirnService::finishWorker()
{
    if (ctx_.threaded) {
        if (worker_.joinable() && worker_.get_id() != std::this_thread::get_id())
            worker_.join();
        return;
    }
    while (workerTurn()) {
    }
}

void QuirnService::OnlineWorker()
{
    while (workerTurn()) {
    }
}

void QuirnService::workerEnd()
{
    renewServiceTime();
    key_.copy.RES_SERVICE_MESSAGE = ansi("Quirn-Online-Service ist angehalten !");
    key_.WriteExchangeKey();
}

bool QuirnService::workerTurn()
{
    if (!workerActive_)
        return false;
    std::unique_lock lock(mutex_);
    if (!run_) {
        workerEnd();
        workerActive_ = false;
        --liveWorkers_;
        return false;
    }
    if (pass(lock).handledRecord) {
        lock.unlock();
        ctx_.clock.sleepMs(kPassWaitMs);
    }
    return true;
}

QuirnService::PassResult QuirnService::pass(std::unique_lock<std::mutex>& lock)
{
    ExchangeValues& v = key_.copy;
    if (!v.REQ_STATUS.empty()) {
        v.REQ_STATUS.clear();
        key_.WriteExchangeValue("REQ_STATUS");
        device::SendOnlineCommand(ctx_.ports, port_, device::OnlineCommand::Interim);
    } else if (registryPass_) {
        key_.ReadExchangeKey();
        intervalChanged_ = v.REQ_INTERVALL != lastInterval_;
        if (!intervalChanged_)
            refusedInterval_.reset();
        registryPass_ = false;
    } else {
        if (intervalChanged_ && validIntervalRequest(v.REQ_INTERVALL)) {
            refusedInterval_.reset();
            lastInterval_ = v.REQ_INTERVALL;
            key_.WriteExchangeValue("REQ_INTERVALL");
            sendInterval(lastInterval_);
            renewServiceTime();
            v.RES_SERVICE_MESSAGE = ansi("Anforderung 'Umstellung auf neues Zeitintervall'");
            writeStartValues();
        } else if (intervalChanged_ && refusedInterval_ != v.REQ_INTERVALL) {
            // Told once per refused value; the device keeps its interval.
            refusedInterval_ = v.REQ_INTERVALL;
            renewServiceTime();
            v.RES_SERVICE_MESSAGE = ansi("Ungültiges Zeitintervall \"") + v.REQ_INTERVALL +
                                    ansi("\" in REQ_INTERVALL ! Erlaubt sind 1, 2 oder 3");
            writeStartValues();
            ReportServiceEvent(ctx_.events, ctx_.clock, v.RES_SERVICE_MESSAGE, EventType::Error);
        }
        registryPass_ = true;
    }
    renewServiceTime();
    key_.WriteExchangeValue("RES_SERVICE_TIMESTAMP");

    lock.unlock();
    ctx_.clock.sleepMs(kPassWaitMs);
    lock.lock();

    const device::OnlineRead read = device::ReadOnlineRecord(ctx_.ports, port_);
    if (read.result != device::OnlineRead::Result::Record)
        return {false};
    handleRecord(read.text);
    return {true};
}

void QuirnService::handleRecord(const std::string& raw)
{
    ExchangeValues& v = key_.copy;
    if (!device::ValidateOnlineRecord(raw)) {
        renewServiceTime();
        const std::string fmt = ansi("Ungültiges Zeichen im Empfangsstring \"%s\" !");
        std::string message = fmt.substr(0, fmt.find("%s")) + raw + fmt.substr(fmt.find("%s") + 2);
        v.RES_SERVICE_MESSAGE = std::move(message);
        if (ctx_.publisher)
            ctx_.publisher->recordRejected();
        writeStartValues();
        return;
    }
    const device::OnlineRecord record = device::DecodeOnlineRecord(raw, ctx_.clock.wallNow());
    renewServiceTime();
    const bool interim = record.kind == 'S';
    v.RES_INTERVALL = std::to_string(interim ? record.elapsedSeconds : record.interval);
    v.RES_PULSES = std::to_string(record.pulses);
    v.RES_TSOLD = v.RES_TS;
    v.RES_TS = v.RES_SERVICE_TIMESTAMP;
    char buf[128];
    if (interim)
        std::snprintf(buf, sizeof buf, "Intervall %d nach %d Sekunden : \"", static_cast<int>(record.interval),
                      static_cast<int>(record.elapsedSeconds));
    else
        std::snprintf(buf, sizeof buf, "Zyklisch empfangene Daten : \"");
    v.RES_SERVICE_MESSAGE = buf + record.text + "\" ";
    key_.WriteExchangeKey();
    AppendLogFile(v);
    if (ctx_.publisher) {
        ctx_.publisher->recordAccepted(record);
        publishState();
    }
}

void QuirnService::ServiceCtrlHandler(Control control)
{
    switch (control) {
    case Control::Stop:
    case Control::Pause: {
        const bool stop = control == Control::Stop;
        if (stop)
            event("Der QUIRN-ONLINE-Service-Dienst wurde beendet", EventType::Information);
        else
            event("Der QUIRN-ONLINE-Service-Dienst wurde angehalten .... er pausiert", EventType::Warning);
        run_ = false;
        {
            std::lock_guard lock(mutex_);
            setState(stop ? ServiceState::StopPending : ServiceState::PausePending);
            status_.waitHintMs = 10000;
        }
        finishWorker();
        std::lock_guard lock(mutex_);
        setState(stop ? ServiceState::Stopped : ServiceState::Paused);
        status_.checkPoint = 0;
        status_.waitHintMs = 0;
        if (stop)
            status_.exitCode = 0;
        renewServiceTime();
        key_.copy.RES_SERVICE_MESSAGE =
            ansi(stop ? "Quirn-Online-Service ist beendet !" : "Quirn-Online-Service pausiert !");
        key_.WriteExchangeKey();
        reportStatus();
        return;
    }
    case Control::Continue: {
        event("Der QUIRN-ONLINE-Service-Dienst führt seine Aufgabe fort", EventType::Information);
        if (!(run_ && workerActive_)) {
            finishWorker();
            run_ = true;
            std::lock_guard lock(mutex_);
            startWorker();
        }
        std::lock_guard lock(mutex_);
        setState(ServiceState::Running);
        renewServiceTime();
        key_.copy.RES_SERVICE_MESSAGE = ansi("Quirn-Online-Service führt seine Aufgabe fort !");
        key_.WriteExchangeKey();
        reportStatus();
        return;
    }
    case Control::Interrogate: {
        // The state as it is: a paused service is not reported running.
        std::lock_guard lock(mutex_);
        reportStatus();
        return;
    }
    }
    std::lock_guard lock(mutex_);
    reportStatus();
}

ServiceStatus QuirnService::status() const
{
    std::lock_guard lock(mutex_);
    return status_;
}

ExchangeValues QuirnService::values() const
{
    std::lock_guard lock(mutex_);
    return key_.copy;
}

std::uint64_t QuirnService::counter() const
{
    std::lock_guard lock(mutex_);
    return key_.counter;
}

serial::Port QuirnService::port() const
{
    std::lock_guard lock(mutex_);
    return port_;
}

} // namespace tavrix::watch
