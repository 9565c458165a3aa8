/*
 * Keeps named status lines and writes them as "name: line" rows into one file, touching the disk
 * only when the joined text changes; one mutex guards the lines, the last written text and the
 * last error.
 */
#include "watch/service_note.h"

#include "platform/files.h"

namespace tavrix::watch {

// Deletes any file left at the path and ignores failure.
ServiceNote::ServiceNote(std::filesystem::path file) : file_(std::move(file))
{
    std::error_code ec;
    if (!file_.empty())
        std::filesystem::remove(file_, ec);
}

bool ServiceNote::set(const std::string& part, const std::string& line)
{
    std::lock_guard lock(mutex_);
    if (line.empty())
        lines_.erase(part);
    else
        lines_[part] = line;
    std::string text;
    for (const auto& [name, l] : lines_)
        text += name + ": " + l + "\n";
    if (text == written_)
        return true;
    written_ = text;
    if (file_.empty())
        return true;
    // With no lines left, the file is deleted rather than written empty.
    if (text.empty()) {
        std::error_code ec;
        std::filesystem::remove(file_, ec);
        error_ = ec ? ec.message() : std::string();
        return !ec;
    }
    const platform::FileResult result = platform::replaceFile(file_, text);
    error_ = result.message();
    return static_cast<bool>(result);
}

std::string ServiceNote::text() const
{
    std::lock_guard lock(mutex_);
    return written_;
}

std::string ServiceNote::error() const
{
    std::lock_guard lock(mutex_);
    return error_;
}

} // namespace tavrix::watch
