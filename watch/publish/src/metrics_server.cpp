/*
 * Serves the page callback's text over HTTP at /metrics, on one thread. start() binds a
 * non-blocking listening socket to a numeric address, makes an eventfd for waking the loop and
 * starts run(); stop() sets stopping_, signals the eventfd, joins the thread and closes both
 * descriptors. run() polls the wake-up, the listener and every connection; serve() gathers a
 * request head up to its blank line, builds the whole answer once, writes it out and then ends the
 * connection. Each connection has a deadline, first for its request, then for its answer, and
 * there are at most kMetricsClients at a time.
 */
#include "publish/metrics_server.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace tavrix::publish {
namespace {

using Steady = std::chrono::steady_clock;

// The loop's longest wait: it bounds a stop whose wake-up did not arrive.
constexpr std::chrono::milliseconds kLongestWait{1000};
constexpr int kBacklog = 64;

// in gathers the request until its blank line; once answered is set, out holds the whole reply and
// sent counts how much of it has gone.
struct Client {
    int fd = -1;
    std::string in;
    std::string out;
    std::size_t sent = 0;
    bool answered = false;
    Steady::time_point accepted;
    Steady::time_point deadline;
};

// The text of an errno value; safe on any thread, unlike strerror.
std::string errorText(int error)
{
    return std::generic_category().message(error);
}

std::string answer(const char* status, const std::string& body, const char* type = "text/plain; charset=utf-8")
{
    // Every answer closes the connection, so each connection serves one request.
    return std::string("HTTP/1.1 ") + status + "\r\nContent-Type: " + type +
           "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

// The answer to a whole request head.
std::string answerTo(const std::string& head, const std::function<std::string()>& page)
{
    // Only the request line counts: "GET /metrics?x=1 HTTP/1.1" gives method GET and target
    // /metrics. The path is checked before the method, so a POST to another path gets 404.
    const auto lineEnd = head.find("\r\n");
    const std::string line = head.substr(0, lineEnd);
    const auto sp1 = line.find(' ');
    const auto sp2 = sp1 == std::string::npos ? std::string::npos : line.find(' ', sp1 + 1);
    if (sp2 == std::string::npos)
        return answer("400 Bad Request", "bad request\n");
    const std::string method = line.substr(0, sp1);
    std::string target = line.substr(sp1 + 1, sp2 - sp1 - 1);
    target = target.substr(0, target.find('?'));
    if (target != "/metrics")
        return answer("404 Not Found", "not found; the metrics are at /metrics\n");
    if (method != "GET" && method != "HEAD")
        return answer("405 Method Not Allowed", "only GET\n");
    std::string r = answer("200 OK", page(), "text/plain; version=0.0.4; charset=utf-8");
    // HEAD keeps the headers, Content-Length included, and cuts after the blank line.
    if (method == "HEAD")
        r.resize(r.find("\r\n\r\n") + 4);
    return r;
}

} // namespace

MetricsServer::MetricsServer(std::function<std::string()> page) : page_(std::move(page)) {}

MetricsServer::~MetricsServer()
{
    stop();
}

bool MetricsServer::start(const std::string& address, std::uint16_t port, std::string& error)
{
    sockaddr_storage sa{};
    socklen_t len = 0;
    int family = AF_INET;
    auto* v4 = reinterpret_cast<sockaddr_in*>(&sa);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&sa);
    // IPv4 is tried first; with port 0 the system picks one, and getsockname below reads the real
    // port into port_.
    if (::inet_pton(AF_INET, address.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(port);
        len = sizeof *v4;
    } else if (::inet_pton(AF_INET6, address.c_str(), &v6->sin6_addr) == 1) {
        family = AF_INET6;
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(port);
        len = sizeof *v6;
    } else {
        error = "'" + address + "' is no numeric IPv4 or IPv6 address";
        return false;
    }
    listenFd_ = ::socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (listenFd_ < 0) {
        error = errorText(errno);
        return false;
    }
    int one = 1;
    ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&sa), len) != 0 || ::listen(listenFd_, kBacklog) != 0) {
        error = errorText(errno);
        ::close(listenFd_);
        listenFd_ = -1;
        return false;
    }
    sockaddr_storage bound{};
    socklen_t boundLen = sizeof bound;
    ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&bound), &boundLen);
    port_ = ntohs(family == AF_INET ? reinterpret_cast<sockaddr_in*>(&bound)->sin_port
                                    : reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port);
    wakeFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wakeFd_ < 0) {
        error = "no wake-up event: " + errorText(errno);
        ::close(listenFd_);
        listenFd_ = -1;
        port_ = 0;
        return false;
    }
    // Reset before the thread starts, so a start after stop() runs the loop again.
    stopping_ = false;
    thread_ = std::thread([this] { run(); });
    return true;
}

void MetricsServer::stop()
{
    stopping_ = true;
    if (wakeFd_ >= 0) {
        const std::uint64_t one = 1;
        if (::write(wakeFd_, &one, sizeof one) != static_cast<ssize_t>(sizeof one)) {
            // Nothing more to do: with EAGAIN the counter is full, so the
            // loop wakes anyway; otherwise it sees stopping_ after its
            // longest wait (one second).
        }
    }
    if (thread_.joinable())
        thread_.join();
    // Closed only after the join, so the loop never polls a closed descriptor.
    for (int* fd : {&listenFd_, &wakeFd_}) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
}

namespace {

// One round of reading and writing for a connection; false when it is done.
bool serve(Client& c, short revents, Steady::time_point now, const std::function<std::string()>& page)
{
    // The deadline is checked first, so a connection past its time ends even with data waiting.
    if (now >= c.deadline)
        return false;
    if (!c.answered && (revents & (POLLIN | POLLHUP | POLLERR))) {
        char buf[2048];
        const ssize_t n = ::recv(c.fd, buf, sizeof buf, 0);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR))
            return false;
        if (n > 0) {
            c.in.append(buf, static_cast<std::size_t>(n));
            const auto end = c.in.find("\r\n\r\n");
            // The head, blank line included, must end within kMetricsRequestLimit; a partial head
            // below the limit keeps waiting for more.
            if (end != std::string::npos && end + 4 <= kMetricsRequestLimit)
                c.out = answerTo(c.in.substr(0, end), page);
            else if (c.in.size() > kMetricsRequestLimit)
                c.out = answer("431 Request Header Fields Too Large", "request too large\n");
            if (!c.out.empty()) {
                c.answered = true;
                // Answering starts a fresh deadline for sending the reply.
                c.deadline = now + kMetricsAnswerWait;
            }
        }
    }
    if (c.answered) {
        // Sent at once in the round that built the answer; MSG_NOSIGNAL turns a closed peer into
        // an error instead of SIGPIPE.
        const ssize_t n = ::send(c.fd, c.out.data() + c.sent, c.out.size() - c.sent, MSG_NOSIGNAL);
        if (n > 0)
            c.sent += static_cast<std::size_t>(n);
        else if (n < 0 && errno != EAGAIN && errno != EINTR)
            return false;
        if (c.sent == c.out.size())
            return false;
    }
    return true;
}

// Takes the waiting connections; with every slot taken, each new one
// pushes out the oldest connection still without a request. When all are
// being answered, the rest wait in the backlog for a free slot.
void acceptWaiting(int listenFd, std::vector<Client>& clients, Steady::time_point now)
{
    // The earliest accepted connection still without an answer, or end() when every one is
    // answering.
    const auto oldestIdle = [&clients] {
        auto it = clients.end();
        for (auto c = clients.begin(); c != clients.end(); ++c)
            if (!c->answered && (it == clients.end() || c->accepted < it->accepted))
                it = c;
        return it;
    };
    // At most kMetricsClients accepts per turn; the rest wait for the next turn.
    for (int round = 0; round < kMetricsClients; ++round) {
        const bool full = clients.size() >= static_cast<std::size_t>(kMetricsClients);
        if (full && oldestIdle() == clients.end())
            return;
        const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0)
            return;   // none waiting (EAGAIN), or a failed one: the next turn tries again
        if (full) {
            const auto oldest = oldestIdle();
            ::close(oldest->fd);
            clients.erase(oldest);
        }
        Client c;
        c.fd = fd;
        c.accepted = now;
        c.deadline = now + kMetricsRequestWait;
        clients.push_back(std::move(c));
    }
}

} // namespace

void MetricsServer::run()
{
    std::vector<Client> clients;
    std::vector<pollfd> fds;
    bool wakeUsable = true;
    while (!stopping_) {
        const auto before = Steady::now();
        // With every slot answering, the listener is not watched for input, so waiting connections
        // do not make poll return at once every turn.
        const bool roomOrIdle =
            clients.size() < static_cast<std::size_t>(kMetricsClients) ||
            std::any_of(clients.begin(), clients.end(), [](const Client& c) { return !c.answered; });
        fds.clear();
        // poll ignores a negative descriptor, so the unusable wake-up keeps its slot and the
        // indices stay fixed: 0 wake-up, 1 listener, 2 onward the clients in order.
        fds.push_back({wakeUsable ? wakeFd_ : -1, POLLIN, 0});
        fds.push_back({listenFd_, static_cast<short>(roomOrIdle ? POLLIN : 0), 0});
        auto wait = kLongestWait;
        for (const Client& c : clients) {
            fds.push_back({c.fd, static_cast<short>(c.answered ? POLLOUT : POLLIN), 0});
            // Rounded up so poll does not wake just before a deadline and turn again with a zero
            // wait; a deadline already past gives 0 below.
            wait = std::min(wait, std::chrono::ceil<std::chrono::milliseconds>(c.deadline - before));
        }
        if (::poll(fds.data(), fds.size(), static_cast<int>(std::max<long long>(wait.count(), 0))) < 0 &&
            errno != EINTR)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));   // keeps a failing poll from spinning
        if (stopping_)
            break;
        if (fds[0].revents & POLLIN) {
            std::uint64_t n;
            // Without a readable counter, the bounded waits alone end the loop.
            if (::read(wakeFd_, &n, sizeof n) < 0 && errno != EAGAIN && errno != EINTR)
                wakeUsable = false;
        }
        const auto now = Steady::now();
        for (std::size_t i = 0; i < clients.size(); ++i) {
            Client& c = clients[i];
            // Client i sits at fds[i + 2] because clients does not change between building fds and
            // this loop.
            const short ev = i + 2 < fds.size() && fds[i + 2].fd == c.fd ? fds[i + 2].revents : 0;
            if (!serve(c, ev, now, page_)) {
                ::close(c.fd);
                c.fd = -1;
            }
        }
        // Closed connections are removed after the loop so indices stay matched during it.
        std::erase_if(clients, [](const Client& c) { return c.fd < 0; });
        // Accepting after the removals lets a freed slot take a new connection in the same turn.
        if (fds[1].revents & POLLIN)
            acceptWaiting(listenFd_, clients, now);
    }
    // Connections still open at stop are closed unanswered.
    for (Client& c : clients)
        ::close(c.fd);
}

} // namespace tavrix::publish
