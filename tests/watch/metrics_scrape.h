// HTTP over loopback to the metrics endpoint, every step bounded: the
// connect, the request and the whole answer share one deadline.
#pragma once

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace tavrix::test {

// A non-blocking TCP socket connecting to 127.0.0.1:port (the connect may
// still be in progress); -1 when it cannot be made.
inline int connectLoopback(std::uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 && errno != EINPROGRESS) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The whole answer to `request` (until the server closes), or what came
// before the deadline; "<no connection>" when the connect failed.
inline std::string ask(std::uint16_t port, const std::string& request,
                       std::chrono::milliseconds within = std::chrono::seconds(5))
{
    using Steady = std::chrono::steady_clock;
    const auto deadline = Steady::now() + within;
    const auto left = [&] {
        return static_cast<int>(
            std::max<long long>(0, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Steady::now()).count()));
    };
    const int fd = connectLoopback(port);
    if (fd < 0)
        return "<no connection>";
    std::size_t sent = 0;
    std::string answer;
    for (;;) {
        pollfd p{fd, static_cast<short>(sent < request.size() ? POLLOUT : POLLIN), 0};
        if (::poll(&p, 1, left()) <= 0)
            break;
        if (sent < request.size()) {
            const ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
            if (n < 0 && errno != EAGAIN && errno != EINTR) {
                if (errno == ECONNREFUSED)
                    answer = "<no connection>";
                break;
            }
            if (n > 0)
                sent += static_cast<std::size_t>(n);
            continue;
        }
        char buf[4096];
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR))
            break;
        if (n > 0)
            answer.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return answer;
}

// The value of one sample line "name value" on the page in `answer`; empty
// when the line is not there.
inline std::string sampleValue(const std::string& answer, const std::string& name)
{
    const auto at = answer.find("\n" + name + " ");
    if (at == std::string::npos)
        return {};
    const auto from = at + name.size() + 2;
    return answer.substr(from, answer.find('\n', from) - from);
}

} // namespace tavrix::test
