// A small HTTP server on 127.0.0.1 (a free port) for the upload tests: one
// thread, poll(2), records every whole request (head and Content-Length
// body) with the moment it was seen, then answers with the set status, or
// never answers (as a map that hangs). Also a port where nothing listens.
#pragma once

#include <arpa/inet.h>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace tavrix::test {

struct RecordedRequest {
    std::string method;
    std::string target;    // path and query as sent
    std::string head;      // the whole head, request line included
    std::string body;
    std::chrono::steady_clock::time_point seen;

    // A header's value (name without regard to case); empty when absent.
    std::string header(const std::string& name) const
    {
        std::string lowerHead;
        for (char c : head)
            lowerHead += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        std::string key = "\r\n";
        for (char c : name)
            key += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        key += ":";
        const auto at = lowerHead.find(key);
        if (at == std::string::npos)
            return {};
        auto from = at + key.size();
        while (from < head.size() && head[from] == ' ')
            ++from;
        return head.substr(from, head.find("\r\n", from) - from);
    }
};

// A socket bound to a loopback port that does not listen: connecting to
// it is refused, and no other program takes the port meanwhile.
class RefusingPort {
public:
    RefusingPort()
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
    }
    ~RefusingPort() { ::close(fd_); }
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;
    std::uint16_t port() const { return port_; }

private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
};

class HttpRecorder {
public:
    // status 0: never answer.
    explicit HttpRecorder(int status = 200) : status_(status)
    {
        listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listenFd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(listenFd_, 16);
        socklen_t len = sizeof a;
        ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        if (::pipe2(stopPipe_, O_CLOEXEC | O_NONBLOCK) != 0)
            stopPipe_[0] = stopPipe_[1] = -1;
        thread_ = std::thread([this] { run(); });
    }
    ~HttpRecorder()
    {
        stopping_ = true;
        if (stopPipe_[1] >= 0 && ::write(stopPipe_[1], "x", 1) != 1) {
            // The loop's 100 ms wait ends it anyway.
        }
        thread_.join();
        for (int fd : {listenFd_, stopPipe_[0], stopPipe_[1]})
            if (fd >= 0)
                ::close(fd);
    }
    HttpRecorder(const HttpRecorder&) = delete;
    HttpRecorder& operator=(const HttpRecorder&) = delete;

    std::uint16_t port() const { return port_; }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
    void setStatus(int status) { status_ = status; }
    // A Location header in every answer (for a redirect status).
    void setLocation(const std::string& location)
    {
        std::lock_guard lock(mutex_);
        location_ = location;
    }

    std::vector<RecordedRequest> requests() const
    {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    // True once `count` requests have come within `within`.
    bool waitFor(std::size_t count, std::chrono::milliseconds within = std::chrono::seconds(10)) const
    {
        std::unique_lock lock(mutex_);
        return seen_.wait_for(lock, within, [&] { return requests_.size() >= count; });
    }

private:
    struct Client {
        int fd = -1;
        std::string in;
        std::string out;
        bool recorded = false;
    };

    // Records the request once it is whole; true then.
    bool takeRequest(Client& c)
    {
        const auto end = c.in.find("\r\n\r\n");
        if (end == std::string::npos)
            return false;
        RecordedRequest r;
        r.head = c.in.substr(0, end);
        const std::size_t length = std::strtoul(r.header("Content-Length").c_str(), nullptr, 10);
        if (c.in.size() < end + 4 + length)
            return false;
        r.body = c.in.substr(end + 4, length);
        const auto sp1 = r.head.find(' ');
        const auto sp2 = r.head.find(' ', sp1 + 1);
        r.method = r.head.substr(0, sp1);
        r.target = r.head.substr(sp1 + 1, sp2 - sp1 - 1);
        r.seen = std::chrono::steady_clock::now();
        {
            std::lock_guard lock(mutex_);
            requests_.push_back(std::move(r));
        }
        seen_.notify_all();
        return true;
    }

    // One round for a connection; false when it is done.
    bool serve(Client& c)
    {
        if (!c.recorded) {
            char buf[4096];
            const ssize_t n = ::recv(c.fd, buf, sizeof buf, 0);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR))
                return false;
            if (n > 0)
                c.in.append(buf, static_cast<std::size_t>(n));
            if (!takeRequest(c))
                return true;
            c.recorded = true;
            const int status = status_;
            if (status == 0)
                return true;   // held open, never answered
            std::string location;
            {
                std::lock_guard lock(mutex_);
                if (!location_.empty())
                    location = "Location: " + location_ + "\r\n";
            }
            c.out = "HTTP/1.1 " + std::to_string(status) + " Recorded\r\n" + location +
                    "Content-Length: 2\r\nConnection: close\r\n\r\nok";
        }
        if (c.out.empty()) {
            char b;
            return ::recv(c.fd, &b, 1, MSG_PEEK) != 0;   // until the client gives up
        }
        const ssize_t n = ::send(c.fd, c.out.data(), c.out.size(), MSG_NOSIGNAL);
        if (n > 0)
            c.out.erase(0, static_cast<std::size_t>(n));
        return n >= 0 && !c.out.empty();
    }

    void run()
    {
        std::vector<Client> clients;
        while (!stopping_) {
            std::vector<pollfd> fds{{stopPipe_[0], POLLIN, 0}, {listenFd_, POLLIN, 0}};
            for (const Client& c : clients)
                fds.push_back({c.fd, static_cast<short>(c.out.empty() ? POLLIN : POLLOUT), 0});
            ::poll(fds.data(), fds.size(), 100);
            for (std::size_t i = 0; i < clients.size(); ++i) {
                if (fds[i + 2].revents == 0)
                    continue;
                if (!serve(clients[i])) {
                    ::close(clients[i].fd);
                    clients[i].fd = -1;
                }
            }
            std::erase_if(clients, [](const Client& c) { return c.fd < 0; });
            if (fds[1].revents & POLLIN)
                while (true) {
                    const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
                    if (fd < 0)
                        break;
                    clients.push_back({fd, {}, {}, false});
                }
        }
        for (Client& c : clients)
            ::close(c.fd);
    }

    std::atomic<int> status_;
    int listenFd_ = -1;
    int stopPipe_[2] = {-1, -1};
    std::uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    mutable std::mutex mutex_;
    mutable std::condition_variable seen_;
    std::vector<RecordedRequest> requests_;
    std::string location_;
    std::thread thread_;
};

} // namespace tavrix::test
