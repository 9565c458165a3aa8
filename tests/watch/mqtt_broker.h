// A mosquitto broker of the test's own on a free loopback port, with its
// config in the test's temp folder; and a subscriber that records every
// message it gets. Real time: tests using them carry the label slow.
#pragma once

#include "run_program.h"

#include <mosquitto.h>

#include <arpa/inet.h>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <netinet/in.h>
#include <pwd.h>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace tavrix::test {

// A loopback port that nothing listens on at this moment.
inline std::uint16_t freeLoopbackPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

inline bool portAccepts(std::uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}

class MosquittoBroker {
public:
    // With a user, anonymous clients are refused and only that user's
    // password is taken.
    MosquittoBroker(const std::filesystem::path& dir, std::uint16_t port, const std::string& user = {},
                    const std::string& password = {})
        : dir_(dir), port_(port)
    {
        std::ofstream conf(dir / "mosquitto.conf");
        // Run as root, the broker would switch to its own user, who may not
        // read or write the test's folder.
        if (const passwd* me = ::getpwuid(::geteuid()))
            conf << "user " << me->pw_name << "\n";
        conf << "listener " << port << " 127.0.0.1\n"
             << "persistence false\n"
             << "log_dest file " << (dir / "mosquitto.log").string() << "\n";
        if (user.empty()) {
            conf << "allow_anonymous true\n";
        } else {
            const auto file = dir / "passwords";
            runProgram("/usr/bin/mosquitto_passwd", {{"-b", "-c", file.string(), user, password}, {}, {}, {}});
            conf << "allow_anonymous false\npassword_file " << file.string() << "\n";
        }
    }
    ~MosquittoBroker() { stop(); }
    MosquittoBroker(const MosquittoBroker&) = delete;
    MosquittoBroker& operator=(const MosquittoBroker&) = delete;

    // Starts it and waits (at most five seconds) until it accepts connections.
    bool start()
    {
        std::vector<std::string> argv = {"/usr/sbin/mosquitto", "-c", (dir_ / "mosquitto.conf").string()};
        std::vector<char*> args;
        for (auto& a : argv)
            args.push_back(a.data());
        args.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        const int failed = ::posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (failed != 0) {
            pid_ = -1;
            return false;
        }
        for (int i = 0; i < 100; ++i) {
            if (portAccepts(port_))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    void stop()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
        pid_ = -1;
    }
    std::uint16_t port() const { return port_; }

private:
    std::filesystem::path dir_;
    std::uint16_t port_;
    pid_t pid_ = -1;
};

struct Received {
    std::string topic;
    std::string payload;
    bool retained = false;
    std::chrono::system_clock::time_point at;   // when the subscriber took it
};

// A client subscribed to everything, on its own library thread; it
// subscribes again after every reconnection.
class Subscriber {
public:
    // With a client id, the broker keeps the subscriber's session while it is away.
    explicit Subscriber(std::uint16_t port, std::string topic = "#", const std::string& clientId = {})
        : topic_(std::move(topic))
    {
        mosquitto_lib_init();
        mosq_ = mosquitto_new(clientId.empty() ? nullptr : clientId.c_str(), clientId.empty(), this);
        mosquitto_connect_callback_set(mosq_, [](mosquitto* m, void* self, int rc) {
            auto* s = static_cast<Subscriber*>(self);
            if (rc == 0)
                mosquitto_subscribe(m, nullptr, s->topic_.c_str(), 1);
        });
        mosquitto_subscribe_callback_set(mosq_, [](mosquitto*, void* self, int, int, const int*) {
            auto* s = static_cast<Subscriber*>(self);
            std::lock_guard lock(s->mutex_);
            ++s->subscriptions_;
            s->changed_.notify_all();
        });
        mosquitto_message_callback_set(mosq_, [](mosquitto*, void* self, const mosquitto_message* m) {
            auto* s = static_cast<Subscriber*>(self);
            std::lock_guard lock(s->mutex_);
            s->messages_.push_back({m->topic, std::string(static_cast<const char*>(m->payload),
                                                          static_cast<std::size_t>(m->payloadlen)),
                                    m->retain, std::chrono::system_clock::now()});
            s->changed_.notify_all();
        });
        mosquitto_reconnect_delay_set(mosq_, 1, 1, false);
        mosquitto_connect_async(mosq_, "127.0.0.1", port, 30);
        mosquitto_loop_start(mosq_);
    }
    ~Subscriber()
    {
        mosquitto_disconnect(mosq_);
        mosquitto_loop_stop(mosq_, true);
        mosquitto_destroy(mosq_);
    }

    // Waits (at most `seconds`) until `done` holds for the messages so far.
    bool waitFor(const std::function<bool(const std::vector<Received>&)>& done, int seconds = 10)
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(seconds), [&] { return done(messages_); });
    }
    bool subscribed(int times = 1, int seconds = 10)
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(seconds), [&] { return subscriptions_ >= times; });
    }
    std::vector<Received> messages()
    {
        std::lock_guard lock(mutex_);
        return messages_;
    }
    std::vector<Received> on(const std::string& topic)
    {
        std::vector<Received> r;
        for (auto& m : messages())
            if (m.topic == topic)
                r.push_back(m);
        return r;
    }

private:
    std::string topic_;
    mosquitto* mosq_ = nullptr;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Received> messages_;
    int subscriptions_ = 0;
};

} // namespace tavrix::test
