// The report's record lines and the spreadsheet rows appended to the text
// being built, with the texts of earlier numbers and dates at hand: what
// reportRecordLine and spreadsheetRow return, without a string per line.
#pragma once

#include "evaluation/outputs.h"
#include "text_util.h"

#include <string>

namespace tavrix::evaluation {

void appendReportRecordLine(std::string& out, const ReportLine& line, NumberTexts& numbers);
void appendSpreadsheetRow(std::string& out, unsigned number, const IntervalRecord& row, NumberTexts& numbers,
                          DateTimeTexts& dates);

} // namespace tavrix::evaluation
