#include "watch/log_file.h"

#include "platform/files.h"
#include "platform/text.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tavrix::watch {

namespace {

// The eleven values of a log entry, in the log's order.
std::array<const std::string*, 11> logValues(const ExchangeValues& v)
{
    return {&v.RES_COUNTER, &v.RES_INTERVALL, &v.RES_PULSES, &v.RES_SERVICE_MESSAGE,
            &v.RES_SERVICE_TIMESTAMP, &v.RES_TS, &v.RES_TSOLD, &v.REQ_COMNUM,
            &v.REQ_INTERVALL, &v.REQ_LOGFILEPATH, &v.REQ_LOGFILETYPE};
}

constexpr std::array<const char*, 11> kTextLabels = {
    "RES_COUNTER           : ", "RES_INTERVALL         : ", "RES_PULSES            : ",
    "RES_SERVICE_MESSAGE   : ", "RES_SERVICE_TIMESTAMP : ", "RES_TS                : ",
    "RES_TSOLD             : ", "REQ_COMNUM            : ", "REQ_INTERVALL         : ",
    "REQ_LOGFILEPATH       : ", "REQ_LOGFILETYPE       : ",
};

} // namespace

std::string textLogEntry(const ExchangeValues& v)
{
    std::string r;
    const auto values = logValues(v);
    for (std::size_t i = 0; i < values.size(); ++i)
        r += kTextLabels[i] + *values[i] + "\r\n";
    r += std::string(82, '-') + "\r\n";
    return r;
}

std::string csvLogHeader()
{
    return "RES_COUNTER;RES_INTERVALL;RES_PULSES;RES_SERVICE_MESSAGE;RES_SERVICE_TIMESTAMP;RES_TS;"
           "RES_TSOLD;REQ_COMNUM;REQ_INTERVALL;REQ_LOGFILEPATH;REQ_LOGFILETYPE\r\n";
}

std::string csvLogRow(const ExchangeValues& v)
{
    std::string joined;
    const auto values = logValues(v);
    for (std::size_t i = 0; i < values.size(); ++i)
        joined += (i ? ";" : "") + *values[i];
    return joined + "\r\n";
}

namespace {

// Writes all of `bytes` through the file calls in place; false with errno
// set on a failure (a write of no bytes counts as one, as ENOSPC).
bool writeAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t n = platform::fileCalls().write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0) {
            errno = ENOSPC;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Opens `file` for appending where the path itself names a regular file: a
// symbolic link at the name is refused (O_NOFOLLOW), a dangling one
// included, and so is anything else that is no regular file. Its length
// in `size`; -1 with errno on failure.
int openForAppending(const std::filesystem::path& file, off_t& size)
{
#ifdef _WIN32
    const int flags = O_WRONLY | O_APPEND | O_CREAT | O_BINARY;
#else
    const int flags = O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK;
#endif
    const int fd = ::open(file.string().c_str(), flags, 0644);
    if (fd < 0)
        return -1;
    struct stat st{};
    int error = 0;
    if (::fstat(fd, &st) != 0)
        error = errno;
    else if (!S_ISREG(st.st_mode))
        error = EINVAL;
    if (error) {
        ::close(fd);
        errno = error;
        return -1;
    }
    size = st.st_size;
    return fd;
}

} // namespace

AppendOutcome appendEntries(const std::deque<LogEntry>& entries, std::size_t count)
{
    AppendOutcome out;
    if (count == 0)
        return out;
    off_t start = 0;
    const int fd = openForAppending(entries.front().file, start);
    if (fd < 0)
        return {AppendResult::NotOpened, 0, errno};
    off_t end = start;
    for (std::size_t i = 0; i < count && out.result == AppendResult::Written; ++i) {
        const LogEntry& e = entries[i];
        std::string bytes = end == 0 ? e.header + e.bytes : e.bytes;
        if (writeAll(fd, bytes)) {
            end += static_cast<off_t>(bytes.size());
            ++out.written;
            continue;
        }
        out = {AppendResult::Failed, out.written, errno};
    }
    // Written is only what reached the disk: a failed sync takes it all back.
    if (out.written > 0 && platform::fileCalls().fsync(fd) != 0) {
        out = {AppendResult::Failed, 0, errno};
        end = start;
    }
    // Half an entry never stays behind for the next one to be glued onto.
    if (out.result == AppendResult::Failed && ::ftruncate(fd, end) != 0 && !out.error)
        out.error = errno;
    if (::close(fd) != 0 && errno != EINTR && out.result == AppendResult::Written)
        out = {AppendResult::Failed, out.written, errno};
    return out;
}

AppendResult appendToFile(const std::filesystem::path& file, std::string_view bytes)
{
    return appendEntries({LogEntry{file, {}, std::string(bytes)}}, 1).result;
}

bool logEntryFor(const ExchangeValues& v, LogEntry& entry)
{
    const char type = v.REQ_LOGFILETYPE.empty() ? '\0' : v.REQ_LOGFILETYPE.front();
    if (type != '0' && type != '1')
        return false;
    // The key holds the path as Windows-1252 text. Windows' narrow calls
    // take it as it is; on Linux the file system names files in UTF-8.
#ifdef _WIN32
    const std::string& path = v.REQ_LOGFILEPATH;
#else
    const std::string path = platform::cp1252ToUtf8(v.REQ_LOGFILEPATH);
#endif
    if (type == '0') {
        entry = {path, {}, textLogEntry(v)};
        return true;
    }
    entry = {path + ".csv", csvLogHeader(), csvLogRow(v)};
    return true;
}

AppendResult AppendLogFile(const ExchangeValues& v)
{
    LogEntry entry;
    if (!logEntryFor(v, entry))
        return AppendResult::NotOpened;
    return appendEntries({std::move(entry)}, 1).result;
}

LogPathProblem checkLogPath(const ExchangeValues& v, std::string& file)
{
    LogEntry entry;
    if (!logEntryFor(v, entry))
        return LogPathProblem::None;
    const char type = v.REQ_LOGFILETYPE.front();
    file = type == '0' ? v.REQ_LOGFILEPATH : v.REQ_LOGFILEPATH + ".csv";
    const std::filesystem::path& path = entry.file;
    if (!path.is_absolute())
        return LogPathProblem::Relative;
    std::error_code ec;
    if (!std::filesystem::is_directory(path.parent_path(), ec))
        return LogPathProblem::NoFolder;
    if (std::filesystem::is_directory(std::filesystem::symlink_status(path, ec)))
        return LogPathProblem::IsFolder;
    return LogPathProblem::None;
}

AppendResult LogWriter::AppendLogFile(const ExchangeValues& v)
{
    const std::size_t older = held_.size();
    LogEntry entry;
    if (logEntryFor(v, entry))
        held_.push_back(std::move(entry));
    const std::size_t before = held_.size();
    const AppendResult result = flush();
    caughtUp_ = std::min(older, before - held_.size());
    while (held_.size() > limit_) {
        held_.pop_front();
        ++dropped_;
    }
    return result;
}

// Writes the held entries, oldest first, a run of the same file at a time,
// until all are written or one run fails.
AppendResult LogWriter::flush()
{
    while (!held_.empty()) {
        std::size_t run = 1;
        while (run < held_.size() && held_[run].file == held_.front().file)
            ++run;
        file_ = held_.front().file;
        const AppendOutcome out = appendEntries(held_, run);
        held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(out.written));
        if (out.result != AppendResult::Written) {
            failing_ = true;
            error_ = out.error;
            return out.result;
        }
    }
    failing_ = false;
    error_ = 0;
    return AppendResult::Written;
}

std::uint64_t LogWriter::takeDropped()
{
    const std::uint64_t n = dropped_;
    dropped_ = 0;
    return n;
}

} // namespace tavrix::watch
