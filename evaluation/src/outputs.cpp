/*
 * Builds the texts of the evaluation's outputs: the report's two heading parts, record lines and
 * trailing rule, the spreadsheet's heading and semicolon-separated rows, and the log's opening and
 * closing lines. The append functions take the caller's NumberTexts and DateTimeTexts, so a loop
 * over many rows reuses the texts they remember. reportRecordLine and spreadsheetRow wrap the
 * append functions with fresh caches for single lines. Report pieces start with "\n", and
 * spreadsheet rows end with one; textMode turns those into "\r\n".
 */
#include "evaluation/outputs.h"

#include "evaluation/datetime_text.h"
#include "output_appending.h"
#include "platform/text.h"
#include "text_util.h"

namespace tavrix::evaluation {
namespace {

// The rules begin with a newline so they can follow the previous text directly.
const std::string kLine77 = "\n" + hyphens(77);
const std::string kLine119 = "\n" + hyphens(119);

// Printed in the report's second heading part and again among the log's closing lines.
const char* const kDynamicNote[] = {
    "The conversion from pulses to dose is done dynamically.",
    "The device stores sums of pulses, not Microsievert per hour !",
    "Therefor the dynamic calculation of the sum of pulses ",
    "to dose is an average and not equal to the sum of the ",
    "(dynamically) calculated doses during the choosen intervall.",
};

} // namespace

std::string reportHeaderFirstPart(std::string_view versionText, std::string_view labelCaption,
                                  std::string_view identity)
{
    std::string r;
    r += "\n\n" + hyphens(77);
    r += "\n            Tavrix    -- Calculation of Raw-Data --";
    r += "\n" + std::string(19, ' ') + "Quirndesk, the desktop program of the Tavrix detector";
    // Only the version and label captions go through utf8ToCp1252; the fixed text around them is
    // ASCII.
    r += "\n            \"" + platform::utf8ToCp1252(versionText) + "\"";
    r += "\n                 This version with dynamic calibration factor                ";
    r += kLine77;
    r += "\n            \"" + platform::utf8ToCp1252(labelCaption) + "\"";
    r += kLine77;
    r += "\nThe ID of your Tavrix is : ";
    // At most six characters of the identity are shown.
    r += identity.substr(0, 6);
    r += kLine77;
    r += "\nMeasurements with overflow\nof the counter-tube\n(max.1000 Microsievert per hour) are signed with '*'.\n";
    r += "\nMeasurements where the choosen interval was not terminated\nare signed with 'x'.\n";
    r += "\n[cps] means 'counts per second' (recognized impulses per second).";
    r += "\nRate      in [cps]            means 'counts per second'\nThis value represents the measured pulses per second.\n";
    r += "\nDose      in [microSievert/h] means 'microSievert per hour'.\n";
    r += kLine77;
    return r;
}

std::string reportHeaderSecondPart()
{
    std::string r;
    r += "\n                              PROCESSED DATA :";
    r += kLine77;
    for (const char* line : kDynamicNote)
        r += std::string("\n") + line;
    r += kLine119;
    r += "\nNr.\tRange   \tfrom\t            to\t\t\tCounts\t\tRate\t\tDose\tCal.Factor";
    r += kLine119;
    return r;
}

namespace {

void appendTime(std::string& out, const DeviceTime& t)
{
    auto twoDigits = [](int v) { return v >= 0 && v < 100; };
    // When all five fields fit in two digits, their tens and units are written at offsets 0, 3, 6,
    // 9 and 12. Hour 7, minute 5, day 31, month 12, year 24 gives "07:05 31.12.24".
    if (twoDigits(t.hour) && twoDigits(t.minute) && twoDigits(t.day) && twoDigits(t.month) && twoDigits(t.year)) {
        // "HH:MM DD.MM.YY" at once.
        char text[14] = {'0', '0', ':', '0', '0', ' ', '0', '0', '.', '0', '0', '.', '0', '0'};
        int index = 0;
        for (const int v : {t.hour, t.minute, t.day, t.month, t.year}) {
            text[index] = static_cast<char>('0' + v / 10);
            text[index + 1] = static_cast<char>('0' + v % 10);
            index += 3;
        }
        out.append(text, sizeof text);
        return;
    }
    // A field outside 0..99 keeps the same separators but takes more digits or a sign, so a year
    // of 2024 prints as "2024".
    appendNumber(out, t.hour, 2);
    out += ':';
    appendNumber(out, t.minute, 2);
    out += ' ';
    appendNumber(out, t.day, 2);
    out += '.';
    appendNumber(out, t.month, 2);
    out += '.';
    appendNumber(out, t.year, 2);
}

} // namespace

void appendReportRecordLine(std::string& r, const ReportLine& l, NumberTexts& numbers)
{
    // "\n%c%d\t%s\t%02d:%02d %02d.%02d.%02d\t%02d:%02d %02d.%02d.%02d\t%0.10lu\t%0.3f \t%0.3f %c \t%0.3f"
    r += '\n';
    // The flag is printed twice, before the number and after the dose.
    r += l.flag;
    appendNumber(r, l.number, 1);
    r += '\t';
    r += l.kindName;
    r += '\t';
    appendTime(r, l.start);
    r += '\t';
    appendTime(r, l.end);
    r += '\t';
    // At least ten digits, zero-padded as %0.10lu does, so 42 pulses print as "0000000042".
    appendNumber(r, l.pulses, 10);
    r += '\t';
    // The view from fixed3 is valid only until the next call, so each number is appended before
    // the next is formatted.
    r += numbers.fixed3(l.rate);
    r += " \t";
    r += numbers.fixed3(l.dose);
    r += ' ';
    r += l.flag;
    r += " \t";
    r += numbers.fixed3(l.calFactor);
}

std::string reportRecordLine(const ReportLine& l)
{
    std::string r;
    // A fresh NumberTexts remembers nothing from earlier lines; loops call appendReportRecordLine
    // with one shared instance.
    NumberTexts numbers;
    appendReportRecordLine(r, l, numbers);
    return r;
}

std::string reportTrailer()
{
    return kLine77 + "\n";
}

std::string textMode(std::string_view text)
{
    std::string out;
    // Reserves room for one added '\r' per sixteen characters; more newlines just grow the string.
    out.reserve(text.size() + text.size() / 16);
    appendTextMode(out, text);
    return out;
}

std::string spreadsheetHeading()
{
    return "Number;     from     ;     to     ;Pulses;Rate;Intervall;"
           "Overflow-Flag(*) or Intervall-Interruption(+);Rate;\n";
}

void appendSpreadsheetRow(std::string& line, unsigned number, const IntervalRecord& row, NumberTexts& numbers,
                          DateTimeTexts& dates)
{
    // The row's length is measured from here, since line may already hold earlier rows.
    const std::size_t start = line.size();
    appendNumber(line, number, 1);
    line += ';';
    line += dates.cp1252Of(row.From);
    line += ';';
    line += dates.cp1252Of(row.To);
    line += ';';
    appendNumber(line, row.Pulses, 1);
    line += ';';
    // Up to 15 significant digits with the caller's separator, so a rate of 0.25 with "," becomes
    // "0,25".
    line += numbers.general15(static_cast<double>(row.Rate));
    line += ';';
    appendNumber(line, row.Range, 1);
    line += ';';
    line += row.Flag;
    line += ';';
    line += numbers.general15(static_cast<double>(row.Dose));
    line += ";\n";
    // A row over 1023 characters is cut to 1023, which drops its closing ";\n".
    if (line.size() - start > 1023)
        line.resize(start + 1023);
}

std::string spreadsheetRow(unsigned number, const IntervalRecord& row, std::string_view decimalSeparator,
                           DateTimeTexts& dates)
{
    std::string line;
    NumberTexts numbers(decimalSeparator);
    appendSpreadsheetRow(line, number, row, numbers, dates);
    return line;
}

std::string spreadsheetRow(unsigned number, const IntervalRecord& row, std::string_view decimalSeparator)
{
    // Callers writing many rows pass their own DateTimeTexts to the other overload instead.
    DateTimeTexts dates;
    return spreadsheetRow(number, row, decimalSeparator, dates);
}

std::vector<std::string> logOpeningLines(std::string_view nowText, std::string_view labelCaption)
{
    // Four lines: a rule, the phrase with the time, the label caption alone, and another rule.
    return {hyphens(62), "Processed data - logfile from " + std::string(nowText) + " for ", std::string(labelCaption),
            hyphens(62)};
}

std::vector<std::string> logClosingLines(std::optional<std::string> spreadsheetName, int records,
                                         bool evaluationError)
{
    std::vector<std::string> lines;
    if (spreadsheetName) {
        lines.push_back("The MS-Excel compatible file");
        lines.push_back("\"" + *spreadsheetName + "\"");
        lines.push_back("has been made and saved.");
        lines.push_back(hyphens(63));
    }
    lines.push_back("The RAW-Data-to-Readable-Data process ended after ");
    // The record count stands on its own line between the two halves of the sentence.
    lines.push_back(format("%u", static_cast<unsigned>(records)));
    if (evaluationError) {
        lines.push_back("sets of data with errors.");
        lines.push_back("Please have a look at the error-messages !");
    } else {
        lines.push_back("sets of data with no errors.");
    }
    lines.push_back(hyphens(66));
    for (const char* line : kDynamicNote)
        lines.push_back(line);
    lines.push_back(hyphens(66));
    lines.push_back("Quirndesk for the Tavrix radiation detector - made by the Tavrix team");
    lines.push_back(hyphens(66));
    return lines;
}

} // namespace tavrix::evaluation
