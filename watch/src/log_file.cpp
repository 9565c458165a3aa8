#include "watch/log_file.h"

#include "platform/text.h"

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

AppendResult appendToFile(const std::filesystem::path& file, std::string_view bytes)
{
    const int fd = ::open(file.string().c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0)
        return AppendResult::NotOpened;
    bool ok = true;
    while (ok && !bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            ok = false;
        else
            bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    if (::close(fd) != 0 && errno != EINTR)
        ok = false;
    return ok ? AppendResult::Written : AppendResult::Failed;
}

AppendResult AppendLogFile(const ExchangeValues& v)
{
    const char type = v.REQ_LOGFILETYPE.empty() ? '\0' : v.REQ_LOGFILETYPE.front();
    // The key holds the path as Windows-1252 text. Windows' narrow calls
    // take it as it is; on Linux the file system names files in UTF-8.
#ifdef _WIN32
    const std::string& path = v.REQ_LOGFILEPATH;
#else
    const std::string path = platform::cp1252ToUtf8(v.REQ_LOGFILEPATH);
#endif
    if (type == '0')
        return appendToFile(path, textLogEntry(v));
    if (type != '1')
        return AppendResult::NotOpened;
    const std::filesystem::path csv = path + ".csv";
    struct stat st{};
    const bool existed = ::stat(csv.string().c_str(), &st) == 0;
    return appendToFile(csv, existed ? csvLogRow(v) : csvLogHeader() + csvLogRow(v));
}

} // namespace tavrix::watch
