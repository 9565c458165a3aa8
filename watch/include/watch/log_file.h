// Quirnwatch's log files: a text log of twelve lines per record, or a CSV
// log with a header line once; CR LF line ends, Windows-1252 bytes.
#pragma once

#include "watch/exchange_key.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace tavrix::watch {

// The twelve lines of one record in the text log.
std::string textLogEntry(const ExchangeValues& v);
// The CSV header line and one record's row.
std::string csvLogHeader();
std::string csvLogRow(const ExchangeValues& v);

// How an append ended.
enum class AppendResult { Written, NotOpened, Failed };

// Appends `bytes` to `file`, creating it when missing; every write and the
// close are checked.
AppendResult appendToFile(const std::filesystem::path& file, std::string_view bytes);

// The log of one accepted record as REQ_LOGFILETYPE chooses: "0..." the text
// log at REQ_LOGFILEPATH, "1..." the CSV log at REQ_LOGFILEPATH + ".csv",
// anything else (the empty text too) none. Skipped quietly when the file
// cannot be opened.
AppendResult AppendLogFile(const ExchangeValues& v);

} // namespace tavrix::watch
