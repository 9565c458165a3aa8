// The lines the running service leaves for `quirn service status` about its
// own troubles (a log it cannot write, a store it cannot write): one line
// per part, the file rewritten whole when a part changes and removed when
// none is left. The publisher keeps a note of its own beside it.
#pragma once

#include <filesystem>
#include <map>
#include <mutex>
#include <string>

namespace tavrix::watch {

class ServiceNote {
public:
    // An empty path keeps the note in memory only. A note left by an
    // earlier run is removed: a new run starts without troubles.
    explicit ServiceNote(std::filesystem::path file = {});

    // Sets the line of `part` (English, UTF-8); the empty text removes it.
    // False when the file could not be written (errno-style text in error()).
    bool set(const std::string& part, const std::string& line);
    std::string text() const;
    std::string error() const;

private:
    std::filesystem::path file_;
    mutable std::mutex mutex_;
    std::map<std::string, std::string> lines_;
    std::string written_;
    std::string error_;
};

} // namespace tavrix::watch
