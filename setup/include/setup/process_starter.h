// Starting the CD's documents and installers, and asking the desktop a short
// question, from argument vectors and never through a shell. Tests put a
// recording starter of their own in place.
#pragma once

#include "platform/clock.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tavrix::setup {

struct StartRequest {
    std::vector<std::string> argv;   // argv[0] is looked up in PATH
    std::string workingFolder;       // the started program's current folder
    bool operator==(const StartRequest&) const = default;
};

class ProcessStarter {
public:
    virtual ~ProcessStarter() = default;
    // Starts the program without waiting for its end. False when it could
    // not be started; the answer is there before the call returns.
    virtual bool start(const StartRequest& request) = 0;
    // Runs a short query and returns its standard output when it exits with
    // status 0 in time; nullopt otherwise.
    virtual std::optional<std::string> query(const std::vector<std::string>& argv) = 0;
};

// The starter of this computer (posix_spawnp). A start counts as failed when
// the program cannot be executed, the working folder cannot be entered, or
// the program ends with a non-zero status within `startBound`; one still
// running then (an opener that waits for its viewer) has started. A query
// that has not ended within `queryBound` is killed and counts as failed; at
// most `kMaxOutput` bytes of its output are kept.
class PosixStarter : public ProcessStarter {
public:
    static constexpr std::size_t kMaxOutput = 4096;

    // `pause` waits between two looks at the child (the windows keep
    // repainting meanwhile); by default a plain sleep on the clock.
    explicit PosixStarter(platform::Clock& clock, std::function<void(platform::Clock::Duration)> pause = {});

    bool start(const StartRequest& request) override;
    std::optional<std::string> query(const std::vector<std::string>& argv) override;

    platform::Clock::Duration startBound = std::chrono::milliseconds(1500);
    platform::Clock::Duration queryBound = std::chrono::seconds(5);

private:
    void pause(platform::Clock::Duration d);

    platform::Clock& clock_;
    std::function<void(platform::Clock::Duration)> pause_;
};

} // namespace tavrix::setup
