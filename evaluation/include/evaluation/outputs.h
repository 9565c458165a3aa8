// The texts an evaluation writes: the report "Quirn.txt", the spreadsheet
// file and the calculation log.
//
// Report pieces are returned as the bytes written before the text-mode
// conversion (every "\n" becomes CR LF in the file, see textMode), in
// Windows-1252; every piece begins with a line feed.
#pragma once

#include "evaluation/datetime_text.h"
#include "evaluation/device_time.h"
#include "evaluation/evaluation_state.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrix::evaluation {

// The program's version text, as the information window shows it.
inline constexpr const char* kVersionText = "Version 3.30  Rev. K5     November  2008";

// Header pieces 1 to 16: the version text and label caption in UTF-8, the
// six identity characters as they stand in the buffer.
std::string reportHeaderFirstPart(std::string_view versionText, std::string_view labelCaption,
                                  std::string_view identity);
// Header pieces 17 to 26.
std::string reportHeaderSecondPart();

struct ReportLine {
    char flag = ' ';
    int number = 0;
    std::string_view kindName;
    DeviceTime start;
    DeviceTime end;
    std::uint32_t pulses = 0;
    float rate = 0.0f;
    float dose = 0.0f;
    float calFactor = 0.0f;
};
std::string reportRecordLine(const ReportLine& line);
std::string reportTrailer();

// The text-mode conversion of a file written in text mode: "\n" -> "\r\n".
std::string textMode(std::string_view text);

// The spreadsheet file: heading line and one line per table row, each ended
// by a single line feed. Dates as the platform's date-time text, numbers with
// the given decimal separator.
std::string spreadsheetHeading();
std::string spreadsheetRow(unsigned number, const IntervalRecord& row, std::string_view decimalSeparator);
// The same with the date texts of earlier rows at hand.
std::string spreadsheetRow(unsigned number, const IntervalRecord& row, std::string_view decimalSeparator,
                           DateTimeTexts& dates);

// Calculation-log lines (UTF-8).
std::vector<std::string> logOpeningLines(std::string_view nowText, std::string_view labelCaption);
// `spreadsheetName` is empty when the spreadsheet file could not be created.
std::vector<std::string> logClosingLines(std::optional<std::string> spreadsheetName, int records,
                                         bool evaluationError);

} // namespace tavrix::evaluation
