#include "watch/service.h"

#include "platform/text.h"
#include "device/online_stream.h"
#include "watch/log_file.h"
#include "watch/requests.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace tavrix::watch {

namespace {

using platform::ServiceState;

constexpr std::int64_t kPassWaitMs = 200;
constexpr std::int64_t kInitWaitMs = 2000;

// The values ReadExchangeKey refreshes.
constexpr const char* kReadValues[] = {
    "REQ_INTERVALL", "REQ_LOGFILEPATH", "REQ_LOGFILETYPE", "REQ_COMNUM", "REQ_STATUS",
    "RES_TS", "RES_TSOLD", "RES_INTERVALL", "RES_PULSES", "RES_COUNTER",
};

// The service's texts are written in UTF-8 here and stored as Windows-1252.
std::string ansi(const char* utf8) { return platform::utf8ToCp1252(utf8); }

// A file's name as the store's texts hold it.
std::string pathText(const std::filesystem::path& file)
{
#ifdef _WIN32
    return file.string();
#else
    return platform::utf8ToCp1252(file.string());
#endif
}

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

// Under the state lock.
void QuirnService::renewServiceTime()
{
    key_.copy.RES_SERVICE_TIMESTAMP = exchangeTimeStamp(ctx_.clock.wallNow());
}

// A copy of the key for one store operation, taken under the state lock;
// its writes are reported like the key's own. Under the store lock.
ExchangeKey QuirnService::scratchKey()
{
    ExchangeKey scratch(ctx_.registry);
    scratch.written = [this](bool ok) { storeWritten(ok); };
    std::lock_guard lock(mutex_);
    scratch.copy = key_.copy;
    scratch.counter = key_.counter;
    return scratch;
}

template <class Operation>
void QuirnService::writeKey(Operation operation)
{
    std::lock_guard store(storeMutex_);
    ExchangeKey scratch = scratchKey();
    operation(scratch);
    std::lock_guard lock(mutex_);
    key_.counter = scratch.counter;
}

void QuirnService::writeValues(std::initializer_list<const char*> names)
{
    writeKey([names](ExchangeKey& key) {
        for (const char* name : names)
            key.WriteExchangeValue(name);
    });
}

void QuirnService::writeAll()
{
    writeKey([](ExchangeKey& key) { key.WriteExchangeKey(); });
}

void QuirnService::readKey()
{
    std::lock_guard store(storeMutex_);
    ExchangeKey scratch = scratchKey();
    const std::string messageBefore = scratch.copy.RES_SERVICE_MESSAGE;
    scratch.ReadExchangeKey();
    std::lock_guard lock(mutex_);
    for (const char* name : kReadValues)
        *key_.copy.find(name) = *scratch.copy.find(name);
    // The read sets the message only when it fails or creates the key.
    if (scratch.copy.RES_SERVICE_MESSAGE != messageBefore)
        key_.copy.RES_SERVICE_MESSAGE = scratch.copy.RES_SERVICE_MESSAGE;
    key_.counter = scratch.counter;
}

void QuirnService::writeStartValues()
{
    writeValues({"RES_SERVICE_TIMESTAMP", "RES_SERVICE_MESSAGE", "RES_COUNTER"});
    std::lock_guard lock(mutex_);
    publishState();
}

// Under the state lock.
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

// Under the state lock.
void QuirnService::setState(ServiceState state)
{
    status_.state = state;
}

void QuirnService::reportStatus()
{
    ServiceStatus status;
    {
        std::lock_guard lock(mutex_);
        status = status_;
        publishState();
    }
    if (ctx_.report)
        ctx_.report(status);
}

bool QuirnService::refuseStart(std::string message)
{
    {
        std::lock_guard lock(mutex_);
        renewServiceTime();
        key_.copy.RES_SERVICE_MESSAGE = message;
    }
    writeStartValues();
    ReportServiceEvent(ctx_.events, ctx_.clock, message, EventType::Error);
    return false;
}

bool QuirnService::InitService()
{
    readKey();
    ExchangeValues v;
    {
        std::lock_guard lock(mutex_);
        key_.loadCounter();
        v = key_.copy;
    }
    if (v.REQ_COMNUM.empty() || v.REQ_INTERVALL.empty() || v.REQ_LOGFILEPATH.empty() ||
        v.REQ_LOGFILETYPE.empty())
        return refuseStart(ansi("Stop wegen fehlender Einträge in REQ_XXX in Registry !"));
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
    if (refuseLogPath(v))
        return false;
    const auto port = static_cast<serial::Port>(*com - 1);
    {
        std::lock_guard lock(mutex_);
        port_ = port;
    }
    ctx_.ports.SerialOpen(port);
    ctx_.ports.SerialSetLine(port, serial::LineSettings{});
    const bool ready = ctx_.ports.SerialIsReady(port) != 0;
    std::string message;
    {
        std::lock_guard lock(mutex_);
        renewServiceTime();
        message = ready ? format("%s %d %s", ansi("Gewünschter COM-Port"), port + 1, ansi("ist verfügbar !"))
                        : format("%s %d %s", ansi("Stop wegen 'Gewünschter COM-Port"), port + 1,
                                 ansi("nicht verfügbar' !"));
        key_.copy.RES_SERVICE_MESSAGE = message;
    }
    writeStartValues();
    if (!ready) {
        ReportServiceEvent(ctx_.events, ctx_.clock, message, EventType::Error);
    } else {
        event("Der QUIRN-ONLINE-Service-Dienst incl. COM-Port wurde erfolgreich initialisiert",
              EventType::Information);
        sendInterval(v.REQ_INTERVALL);
        deviceInterval_ = v.REQ_INTERVALL;
        ctx_.ports.SerialClear(port, 0);
    }
    ctx_.clock.sleepMs(kInitWaitMs);
    return ready;
}

void QuirnService::ServiceMain()
{
    {
        std::lock_guard lock(mutex_);
        status_ = ServiceStatus{};
        setState(ServiceState::StartPending);
    }
    const bool ready = InitService();
    bool workerStarted = true;
    {
        std::lock_guard lock(mutex_);
        if (ready) {
            setState(ServiceState::Running);
            run_ = true;
            workerStarted = startWorker();
        } else {
            setState(ServiceState::Stopped);
            status_.exitCode = 0;
            status_.serviceExitCode = 0;
        }
    }
    if (!workerStarted)
        event("Der QUIRN-ONLINE-Service-Dienst konnte seinen 'Thread' (Programmfaden) nicht erzeugen",
              EventType::Error);
    reportStatus();
}

// Under the state lock, with no worker running: the link watch is the
// worker's from here on.
bool QuirnService::startWorker()
{
    link_.restart(ctx_.clock.now(), intervalSeconds(deviceInterval_));
    workerActive_ = true;
    ++liveWorkers_;
    if (!ctx_.threaded)
        return true;
    try {
        worker_ = std::thread([this] { OnlineWorker(); });
    } catch (const std::system_error&) {
        workerActive_ = false;
        --liveWorkers_;
        return false;
    }
    return true;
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
    {
        std::lock_guard lock(mutex_);
        renewServiceTime();
        key_.copy.RES_SERVICE_MESSAGE = ansi("Quirn-Online-Service ist angehalten !");
    }
    writeAll();
}

bool QuirnService::workerTurn()
{
    if (!workerActive_)
        return false;
    if (!run_) {
        workerEnd();
        workerActive_ = false;
        --liveWorkers_;
        return false;
    }
    if (pass().handledRecord)
        ctx_.clock.sleepMs(kPassWaitMs);
    return true;
}

QuirnService::PassPlan QuirnService::beginPass()
{
    std::lock_guard lock(mutex_);
    ExchangeValues& v = key_.copy;
    PassPlan plan;
    if (!v.REQ_STATUS.empty()) {
        v.REQ_STATUS.clear();
        plan.kind = PassPlan::Kind::Interim;
        return plan;
    }
    if (registryPass_) {
        plan.kind = PassPlan::Kind::Registry;
        return plan;
    }
    if (intervalChanged_ && validIntervalRequest(v.REQ_INTERVALL)) {
        refusedInterval_.reset();
        lastInterval_ = v.REQ_INTERVALL;
        renewServiceTime();
        v.RES_SERVICE_MESSAGE = ansi("Anforderung 'Umstellung auf neues Zeitintervall'");
        plan.intervalToSend = lastInterval_;
    } else if (intervalChanged_ && refusedInterval_ != v.REQ_INTERVALL) {
        // Told once per refused value; the device keeps its interval.
        refusedInterval_ = v.REQ_INTERVALL;
        renewServiceTime();
        v.RES_SERVICE_MESSAGE = ansi("Ungültiges Zeitintervall \"") + v.REQ_INTERVALL +
                                ansi("\" in REQ_INTERVALL ! Erlaubt sind 1, 2 oder 3");
        plan.refusal = v.RES_SERVICE_MESSAGE;
    }
    registryPass_ = true;
    return plan;
}

QuirnService::PassResult QuirnService::pass()
{
    const PassPlan plan = beginPass();
    switch (plan.kind) {
    case PassPlan::Kind::Interim:
        writeValues({"REQ_STATUS"});
        device::SendOnlineCommand(ctx_.ports, port_, device::OnlineCommand::Interim);
        break;
    case PassPlan::Kind::Registry: {
        readKey();
        std::lock_guard lock(mutex_);
        intervalChanged_ = key_.copy.REQ_INTERVALL != lastInterval_;
        if (!intervalChanged_)
            refusedInterval_.reset();
        registryPass_ = false;
        break;
    }
    case PassPlan::Kind::Apply:
        if (plan.intervalToSend) {
            writeValues({"REQ_INTERVALL"});
            sendInterval(*plan.intervalToSend);
            deviceInterval_ = *plan.intervalToSend;
            link_.intervalSent(intervalSeconds(deviceInterval_));
            writeStartValues();
        } else if (!plan.refusal.empty()) {
            writeStartValues();
            ReportServiceEvent(ctx_.events, ctx_.clock, plan.refusal, EventType::Error);
        }
        break;
    }
    {
        std::lock_guard lock(mutex_);
        renewServiceTime();
    }
    writeValues({"RES_SERVICE_TIMESTAMP"});

    ctx_.clock.sleepMs(kPassWaitMs);

    const device::OnlineRead read = device::ReadOnlineRecord(ctx_.ports, port_);
    const bool record = read.result == device::OnlineRead::Result::Record;
    // A device back from silence is told before its record, so that the
    // record's message is the one that stays.
    watchLink(record);
    if (record)
        handleRecord(read.text);
    return {record};
}

void QuirnService::handleRecord(const std::string& raw)
{
    if (!device::ValidateOnlineRecord(raw)) {
        {
            std::lock_guard lock(mutex_);
            renewServiceTime();
            const std::string fmt = ansi("Ungültiges Zeichen im Empfangsstring \"%s\" !");
            key_.copy.RES_SERVICE_MESSAGE = fmt.substr(0, fmt.find("%s")) + raw + fmt.substr(fmt.find("%s") + 2);
            if (ctx_.publisher)
                ctx_.publisher->recordRejected();
        }
        writeStartValues();
        return;
    }
    const device::OnlineRecord record = device::DecodeOnlineRecord(raw, ctx_.clock.wallNow());
    ExchangeValues logged;
    {
        std::lock_guard lock(mutex_);
        ExchangeValues& v = key_.copy;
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
        logged = v;
    }
    writeAll();
    appendLog(logged);
    // Interim records are parts of a running interval: only cyclic ones are intervals.
    if (ctx_.history && record.kind == 'I')
        addToHistory(record);
    if (ctx_.publisher) {
        std::lock_guard lock(mutex_);
        ctx_.publisher->recordAccepted(record);
        publishState();
    }
}

// The link's news: the message, written at once, and one event.
void QuirnService::linkMessage(std::string message, EventType type)
{
    {
        std::lock_guard lock(mutex_);
        renewServiceTime();
        key_.copy.RES_SERVICE_MESSAGE = message;
    }
    writeStartValues();
    ReportServiceEvent(ctx_.events, ctx_.clock, message, type);
}

// After each pass: a record shows the device is there; otherwise a port no
// longer ready or a silence too long is a lost link, and a lost one is
// tried again when its time has come.
void QuirnService::watchLink(bool recordRead)
{
    const auto now = ctx_.clock.now();
    const std::string com = std::to_string(port_ + 1);
    if (recordRead) {
        if (link_.recordSeen(now))
            linkMessage("Detektor an COM-Port " + com + " sendet wieder Daten", EventType::Information);
        return;
    }
    switch (link_.check(now, ctx_.ports.SerialIsReady(port_) != 0)) {
    case LinkWatch::Action::None:
        return;
    case LinkWatch::Action::PortGone:
        linkMessage("COM-Port " + com +
                        ansi(" nicht mehr bereit: Verbindung zum Detektor verloren ! Der Dienst öffnet ihn wieder, "
                             "sobald er zurück ist"),
                    EventType::Error);
        return;
    case LinkWatch::Action::Silent: {
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(link_.silenceLimit()).count();
        linkMessage("Keine Daten vom Detektor an COM-Port " + com + " seit " + std::to_string(seconds) +
                        " Sekunden ! Ist er im Online-Modus ?",
                    EventType::Warning);
        return;
    }
    case LinkWatch::Action::Reopen:
        reopenPort();
        return;
    }
}

// Opens the port afresh (a no-op on a port still open) and sends the
// interval again, which a device that was away may have lost.
void QuirnService::reopenPort()
{
    ctx_.ports.SerialOpen(port_);
    ctx_.ports.SerialSetLine(port_, serial::LineSettings{});
    const bool ready = ctx_.ports.SerialIsReady(port_) != 0;
    if (ready)
        sendInterval(deviceInterval_);
    if (link_.reopened(ctx_.clock.now(), ready))
        linkMessage("COM-Port " + std::to_string(port_ + 1) +
                        " wieder bereit: Verbindung zum Detektor wiederhergestellt, Zeitintervall neu gesendet",
                    EventType::Information);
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
        {
            std::lock_guard lock(mutex_);
            setState(stop ? ServiceState::Stopped : ServiceState::Paused);
            status_.checkPoint = 0;
            status_.waitHintMs = 0;
            if (stop)
                status_.exitCode = 0;
            renewServiceTime();
            key_.copy.RES_SERVICE_MESSAGE =
                ansi(stop ? "Quirn-Online-Service ist beendet !" : "Quirn-Online-Service pausiert !");
        }
        writeAll();
        reportStatus();
        return;
    }
    case Control::Continue: {
        event("Der QUIRN-ONLINE-Service-Dienst führt seine Aufgabe fort", EventType::Information);
        bool workerStarted = true;
        if (!(run_ && workerActive_)) {
            finishWorker();
            run_ = true;
            std::lock_guard lock(mutex_);
            workerStarted = startWorker();
        }
        if (!workerStarted)
            event("Der QUIRN-ONLINE-Service-Dienst konnte seinen 'Thread' (Programmfaden) nicht erzeugen",
                  EventType::Error);
        {
            std::lock_guard lock(mutex_);
            setState(ServiceState::Running);
            renewServiceTime();
            key_.copy.RES_SERVICE_MESSAGE = ansi("Quirn-Online-Service führt seine Aufgabe fort !");
        }
        writeAll();
        reportStatus();
        return;
    }
    case Control::Interrogate:
        // The state as it is: a paused service is not reported running.
        break;
    }
    reportStatus();
}

// A log path that can never be written stops the start, as missing
// requests do: a relative one would name a file in the service's working
// folder, and a missing folder or a folder in the way would lose every
// record without a word. True when the start is refused.
bool QuirnService::refuseLogPath(const ExchangeValues& v)
{
    std::string file;
    const LogPathProblem problem = checkLogPath(v, file);
    if (problem == LogPathProblem::None)
        return false;
    const char* why = problem == LogPathProblem::Relative ? "ist kein vollständiger Pfad"
                    : problem == LogPathProblem::NoFolder ? "liegt in keinem vorhandenen Ordner"
                                                          : "ist ein Ordner";
    refuseStart(ansi("Stop wegen ungültigem Pfad in REQ_LOGFILEPATH: \"") + file + "\" " + ansi(why) + " !");
    return true;
}

// The record's log entry. A log that cannot be written is said once (event,
// service message, note) and retried with every record, the entries held
// until then; when it takes writes again, that is said once, with what was
// caught up and what was dropped.
void QuirnService::appendLog(const ExchangeValues& values)
{
    // The log is the worker's alone: no lock while it writes and syncs.
    const bool wasFailing = log_.failing();
    log_.AppendLogFile(values);
    const std::string file = log_.file().string();
    std::string message;
    if (log_.failing()) {
        const std::string why = std::generic_category().message(log_.error());
        const std::uint64_t dropped = log_.dropped();
        setNote("log", "cannot write " + file + ": " + why + "; " + std::to_string(log_.held()) +
                           " records held" + (dropped ? ", " + std::to_string(dropped) + " dropped" : ""));
        if (wasFailing)
            return;
        message = ansi("Fehler beim Schreiben der Logdatei \"") + pathText(log_.file()) + "\": " + why +
                  ansi(" ! Die Datensätze werden aufbewahrt und nachgetragen.");
    } else if (wasFailing) {
        setNote("log", "");
        const std::uint64_t dropped = log_.takeDropped();
        message = ansi("Logdatei \"") + pathText(log_.file()) + ansi("\" wieder beschreibbar: ") +
                  std::to_string(log_.caughtUp()) + ansi(" aufbewahrte Datensätze nachgetragen") +
                  (dropped ? ", " + std::to_string(dropped) + ansi(" verworfen") : "") + " !";
    } else {
        return;
    }
    {
        std::lock_guard lock(mutex_);
        key_.copy.RES_SERVICE_MESSAGE = message;
    }
    writeValues({"RES_SERVICE_MESSAGE"});
    ReportServiceEvent(ctx_.events, ctx_.clock, message, log_.failing() ? EventType::Error : EventType::Information);
}

// The record in the history. A history that cannot take records is said
// once (event, note) and again once when it takes them again; the log and
// the exchange key go on as ever. The history is the worker's alone: no
// lock while it writes.
void QuirnService::addToHistory(const device::OnlineRecord& record)
{
    const std::string problem = ctx_.history->add(record);
    if (problem.empty() != historyFailing_)
        return;
    historyFailing_ = !problem.empty();
    setNote("history", historyFailing_ ? "cannot add live records to the history: " + problem : "");
    if (historyFailing_)
        event("Live-Datensätze können nicht in die Historie geschrieben werden: " + problem, EventType::Warning);
    else
        event("Live-Datensätze werden wieder in die Historie geschrieben", EventType::Information);
}

// Every write to the store ends here: a store that stops taking writes
// (read-only, disk full) is said once, and once more when it takes them
// again, not at every pass. Called under the store lock, from the store
// operations.
void QuirnService::storeWritten(bool ok)
{
    if (ok != storeFailing_)
        return;
    storeFailing_ = !ok;
    if (storeFailing_) {
        setNote("store", "cannot write the settings store; the panel sees old values");
        event("Fehler beim Schreiben in die Registry: Quirnpanel sieht alte Werte, bis sie wieder beschreibbar ist",
              EventType::Error);
    } else {
        setNote("store", "");
        event("Die Registry ist wieder beschreibbar", EventType::Information);
    }
}

void QuirnService::setNote(const std::string& part, const std::string& line)
{
    if (!ctx_.note || ctx_.note->set(part, line) || noteFailed_)
        return;
    noteFailed_ = true;
    event("Statusnotiz nicht schreibbar: " + ctx_.note->error(), EventType::Warning);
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
