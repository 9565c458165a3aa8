// A small HTTP server for the metrics page: one thread, poll(2), at most
// kMetricsClients connections, each with a bounded request buffer. A
// connection must bring its whole request within kMetricsRequestWait of
// being accepted and take the answer within kMetricsAnswerWait; when every
// slot is taken, a new connection pushes out the oldest one still without
// a request, so loitering connections never keep a scrape waiting.
// GET /metrics answers with the page; anything else with 404 or 405; a
// request over the buffer with 431. Every answer closes the connection.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

namespace tavrix::publish {

inline constexpr std::size_t kMetricsRequestLimit = 8192;
inline constexpr int kMetricsClients = 16;
// Well within a scrape's timeout (Prometheus: 10 s by default); a scraper
// sends its request at once.
inline constexpr std::chrono::milliseconds kMetricsRequestWait{1000};
inline constexpr std::chrono::seconds kMetricsAnswerWait{5};

class MetricsServer {
public:
    // `page` is called on the server's thread for every scrape.
    explicit MetricsServer(std::function<std::string()> page);
    ~MetricsServer();
    MetricsServer(const MetricsServer&) = delete;
    MetricsServer& operator=(const MetricsServer&) = delete;

    // Binds (numeric IPv4 or IPv6 address; port 0 takes a free one) and
    // starts the thread. False with a text in `error` when it cannot.
    bool start(const std::string& address, std::uint16_t port, std::string& error);
    // Ends the thread: at once, as it is woken through an event descriptor;
    // should the wake-up fail, within the loop's longest wait (one second).
    void stop();
    std::uint16_t port() const { return port_; }

private:
    void run();

    std::function<std::string()> page_;
    int listenFd_ = -1;
    int wakeFd_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

} // namespace tavrix::publish
