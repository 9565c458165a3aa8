// Quirnwatch's service logic: start-up, the worker's poll passes, record
// handling and the control handler. Device traffic goes through the serial
// library and every wait and time stamp through the clock, so a test runs the
// whole service in virtual time against the simulated detector.
//
// Threads: the control handler runs on the program's control thread, the
// worker on its own. Everything they share (the exchange copy and counter,
// the flags, the port number, the status) is guarded by the state lock,
// which is held only to read or change that state: never across a wait, a
// store operation, a port operation or a report. The store operations take
// a second lock of their own, so that they and the counter's numbers keep
// one order; that one is taken before the state lock, never after it.
// There is at most one worker: pause, stop and continue first wait for the
// running one to end, which it does within one pass of the run flag going
// off. The worker alone talks to the port and watches the link to the
// detector (link_watch.h) once the start-up is over.
#pragma once

#include "platform/clock.h"
#include "platform/registry.h"
#include "platform/service_manager.h"
#include "serial/serial.h"
#include "watch/event_log.h"
#include "watch/exchange_key.h"
#include "watch/link_watch.h"
#include "watch/live_history.h"
#include "watch/log_file.h"
#include "watch/publish_sink.h"
#include "watch/service_note.h"

#include <atomic>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace tavrix::watch {

inline constexpr const char* kServiceName = "Quirnwatch";

enum class Control { Stop = 1, Pause = 2, Continue = 3, Interrogate = 4 };

// The service's status record as it is reported.
struct ServiceStatus {
    platform::ServiceState state = platform::ServiceState::StartPending;
    int waitHintMs = 0;
    int checkPoint = 0;
    int exitCode = 0;
    int serviceExitCode = 0;
};

struct ServiceContext {
    platform::Registry& registry;
    serial::SerialPorts& ports;
    platform::Clock& clock;
    EventLog& events;
    // Receives every status report.
    std::function<void(const ServiceStatus&)> report;
    // With a thread, the worker runs by itself; without, nothing runs it
    // and a test drives it with workerTurn().
    bool threaded = true;
    // Receives accepted and rejected records and state changes; may be null.
    PublishSink* publisher = nullptr;
    // Where a log or a store that cannot be written is noted for `quirn
    // service status`; may be null.
    ServiceNote* note = nullptr;
    // Takes every cyclic record into the history; may be null.
    LiveHistory* history = nullptr;
};

// "yyyy-mm-dd hh:nn:ss", local time.
std::string exchangeTimeStamp(platform::Clock::WallTime t);

class QuirnService {
public:
    explicit QuirnService(ServiceContext context);
    ~QuirnService();
    QuirnService(const QuirnService&) = delete;
    QuirnService& operator=(const QuirnService&) = delete;

    // Start-up: InitService, then running with a worker, or stopped.
    void ServiceMain();
    bool InitService();
    void ServiceCtrlHandler(Control control);

    // One turn of the worker: one pass, and after a handled record the wait
    // before the next pass; when the run flag is off, the worker's end
    // instead. False once the worker has ended (or none runs).
    bool workerTurn();

    // A consistent snapshot for tests and the program.
    ServiceStatus status() const;
    ExchangeValues values() const;
    std::uint64_t counter() const;
    serial::Port port() const;
    bool workerRunning() const { return workerActive_.load(); }
    // Workers alive at this moment (threaded: threads not yet ended).
    int liveWorkers() const { return liveWorkers_.load(); }

private:
    struct PassResult { bool handledRecord; };
    // What a pass does, decided under the state lock.
    struct PassPlan {
        enum class Kind { Interim, Registry, Apply } kind = Kind::Apply;
        std::optional<std::string> intervalToSend;
        std::string refusal;   // an interval refused: the message to report
    };
    PassResult pass();
    PassPlan beginPass();
    void handleRecord(const std::string& raw);
    void watchLink(bool recordRead);
    void reopenPort();
    void linkMessage(std::string message, EventType type);
    void renewServiceTime();
    void sendInterval(const std::string& interval);
    bool refuseStart(std::string message);
    bool startWorker();
    void finishWorker();
    void workerEnd();
    void OnlineWorker();
    void setState(platform::ServiceState state);
    void reportStatus();
    void event(const std::string& utf8Text, EventType type);
    void publishState();
    bool refuseLogPath(const ExchangeValues& v);
    void appendLog(const ExchangeValues& values);
    void addToHistory(const device::OnlineRecord& record);
    void storeWritten(bool ok);
    void setNote(const std::string& part, const std::string& line);

    // Store operations, each on a copy of the key taken under the state
    // lock; the counter (and for a read the values read) go back into it.
    ExchangeKey scratchKey();
    template <class Operation> void writeKey(Operation operation);
    void writeValues(std::initializer_list<const char*> names);
    void writeStartValues();
    void writeAll();
    void readKey();

    ServiceContext ctx_;
    mutable std::mutex mutex_;       // the state lock
    std::mutex storeMutex_;          // the store operations' order
    ExchangeKey key_;
    LogWriter log_;
    bool storeFailing_ = false;
    bool noteFailed_ = false;
    bool historyFailing_ = false;    // the worker's own
    serial::Port port_ = 0;
    std::atomic<bool> run_{false};
    bool registryPass_ = false;
    bool intervalChanged_ = false;
    std::string lastInterval_;
    // The changed interval last refused, so that it is told once.
    std::optional<std::string> refusedInterval_;
    ServiceStatus status_;
    std::atomic<bool> workerActive_{false};
    std::atomic<int> liveWorkers_{0};
    std::thread worker_;

    // The worker's own (and the start-up's, before any worker runs).
    std::string deviceInterval_;     // the interval the device was last sent
    LinkWatch link_;
};

} // namespace tavrix::watch
