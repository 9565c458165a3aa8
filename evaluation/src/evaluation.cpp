/*
 * Evaluates one memory image held as hex text in the state's buffer: a dump is written, the report
 * opened, and the buffer walked from the record area to the end address it stores. Bytes whose
 * high digit is f are markers that set the interval kind or the current time, note an overflow or
 * full memory, or carry a broken interval. Other bytes start count words, each turned by the
 * calibration code into a report line and an interval-table row. Decoding and write failures set
 * gEvaluationError, and finish adds the spreadsheet and commits the files. g_decode returns true
 * on failure, and calculate maps that to a CalculateResult.
 */
#include "evaluation/evaluation.h"

#include "evaluation/calibration.h"
#include "evaluation/count_decoding.h"
#include "evaluation/datetime_text.h"
#include "evaluation/file_names.h"
#include "evaluation/listing_reader.h"
#include "output_appending.h"
#include "platform/files.h"
#include "platform/text.h"
#include "text_util.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <fstream>
#include <optional>

namespace tavrix::evaluation {
namespace {

using platform::MsgIcon;

constexpr std::size_t kRecordAreaPosition = 0x200;   // memory address 0x100
constexpr std::uint32_t kCorrectionFromWord = 640;   // memory address 0x600

// Two decimal digit characters as one value: '4','2' gives 42, '4','x' gives 4, and a non-digit
// high character gives 0.
int bcdByte(char high, char low)
{
    if (high < '0' || high > '9')
        return 0;
    if (low < '0' || low > '9')
        return high - '0';
    return (high - '0') * 10 + (low - '0');
}

// The marker byte f<low> as two lower-case hexadecimal digits; a second
// character that is no hexadecimal digit is shown as it stands.
std::string markerByteText(char low)
{
    // With exponent field 0 the decoded value is the mantissa 0xf<low>: low '7' gives 247, printed
    // "f7".
    const CountValue value = decodeCountWord(std::string{'0', '0', 'f', low});
    if (value.error != CountError::None)
        return platform::cp1252ToUtf8(std::string{'f', low});
    return format("%02x", static_cast<unsigned>(value.value));
}

std::string nowText(const platform::Clock& clock)
{
    const std::time_t now = std::chrono::system_clock::to_time_t(clock.wallNow());
    std::tm local{};
    // The wall time comes from env's clock, made local with the host's time zone for the log
    // heading.
    localtime_r(&now, &local);
    return dateTimeText(local);
}

// One run of g_decode.
class Evaluation {
public:
    // batch_ refers to env's batch when one is given, otherwise to ownBatch_; every write and the
    // commit go through it.
    Evaluation(EvaluationState& state, const EvaluationEnv& env)
        : s_(state), env_(env), host_(env.host), batch_(env.batch ? *env.batch : ownBatch_)
    {
    }

    bool run();

private:
    // Positions past the buffer read as '\0', so readByte and context stay in range near its end.
    char at(std::size_t p) const { return p < kBufferSize ? s_.buffer[p] : '\0'; }
    // The four digits in b_, cut at the first NUL, start every trace line.
    std::string_view work() const { return upToNul(std::string_view(b_, 4)); }
    std::string_view bufferText() const { return upToNul(std::string_view(s_.buffer.data(), kBufferSize)); }

    // One byte is two hex characters; pos_ moves past both.
    void readByte(char& high, char& low)
    {
        high = at(pos_);
        low = at(pos_ + 1);
        pos_ += 2;
    }

    void put(std::string_view piece)
    {
        // Pieces put before the report opens or after it closes are dropped.
        if (!report_)
            return;
        textModeBuffer_.clear();
        appendTextMode(textModeBuffer_, piece);
        report_->write(textModeBuffer_);
    }
    void putRecordLine(const ReportLine& line)
    {
        line_.clear();
        appendReportRecordLine(line_, line, numbers_);
        put(line_);
    }
    bool stop(const std::string& text);
    // Closes a file written piece by piece into the batch; a failure is told
    // with its name.
    void closeOutput(std::optional<platform::FileReplacement>& file, const std::string& name);
    void closeReport();
    void closeTraces();
    bool writeOutput(const std::string& name, const std::filesystem::path& path, std::string_view bytes);
    // Makes the files written the targets, their data and folders synced
    // once; each file that failed is told with its name. The names failed.
    std::vector<std::string> commitFiles();
    void writeFailure(const std::string& name, const platform::FileResult& result);
    void trace(const std::string& text, bool first = false);
    // Builds the trace text only when the traces are written.
    template <typename MakeText>
    void traceWith(MakeText makeText, bool first = false)
    {
        if (s_.gDebug)
            trace(makeText(), first);
    }

    bool readListingFile();
    void writeDump();
    void correctMarkers();
    bool walk();
    void marker();
    void brokenInterval();
    bool countWord();
    void writeRow(int range, std::uint32_t pulses, const RateAndDose& values, bool broken);
    std::string context() const;
    void finish();

    EvaluationState& s_;
    const EvaluationEnv& env_;
    platform::Host& host_;
    // Every file of the evaluation: their data and their folder synced once,
    // and renamed over the targets together, at the end.
    platform::FileBatch ownBatch_;
    platform::FileBatch& batch_;
    // "Quirn.txt" and "QX.txt" while they are written.
    std::optional<platform::FileReplacement> report_;
    std::optional<platform::FileReplacement> qx_;
    bool writeFailed_ = false;
    // The report's lines are built here, without a string each.
    NumberTexts numbers_;
    std::string line_;
    std::string textModeBuffer_;
    FolderListing folder_;
    // The files written into the batch and their names in the error texts.
    std::vector<std::pair<std::filesystem::path, std::string>> written_;

    // Position in the buffer's text, two characters per byte; endPos_ is where walk stops.
    std::size_t pos_ = 0;
    std::size_t endPos_ = 0;
    // Kind from the last marker digit; gives the interval length and the calibration of count
    // words.
    int kind_ = kKindUndefined;
    // Records so far; the index of the current report line and table row.
    int k_ = 0;
    // Mark for the next line and row: ' ' normally, '*' after an overflow marker, 'x' when a
    // marker is followed by ff.
    char flag_ = ' ';
    bool memoryFullShown_ = false;
    char b_[4] = {' ', ' ', ' ', ' '};   // the four digits most recently read for decoding
};

// Returns true, the value run passes on as failure; walk and countWord return !stop(...) to end
// the walk. Files written so far are still closed and committed.
bool Evaluation::stop(const std::string& text)
{
    host_.message("Error", text, MsgIcon::Error);
    closeReport();
    closeTraces();
    commitFiles();
    s_.gEvaluationError = true;
    return true;
}

void Evaluation::closeOutput(std::optional<platform::FileReplacement>& file, const std::string& name)
{
    if (!file)
        return;
    // commit hands the finished file to the batch; target and name are kept in written_ so a later
    // batch failure is told under this name.
    const platform::FileResult written = file->commit();
    const std::filesystem::path target = file->target();
    file.reset();
    if (!written)
        writeFailure(name, written);
    else
        written_.push_back({target, name});
}

void Evaluation::closeReport()
{
    closeOutput(report_, "Quirn.txt");
}

void Evaluation::closeTraces()
{
    closeOutput(qx_, "QX.txt");
}

bool Evaluation::writeOutput(const std::string& name, const std::filesystem::path& path, std::string_view bytes)
{
    const platform::FileResult written = batch_.replaceFile(path, bytes);
    if (!written)
        writeFailure(name, written);
    else
        written_.push_back({path, name});
    return static_cast<bool>(written);
}

std::vector<std::string> Evaluation::commitFiles()
{
    std::vector<std::string> failedNames;
    if (!batch_.commit()) {
        for (const auto& failure : batch_.failures()) {
            // The name the evaluation gave the file; the working listing of
            // the command's batch by its own.
            std::string name = failure.target.filename().string();
            for (const auto& [path, given] : written_)
                if (path == failure.target)
                    name = given;
            writeFailure(name, failure.result);
            failedNames.push_back(name);
        }
    }
    written_.clear();
    return failedNames;
}

// A file that could not be written whole is an error of the evaluation: the
// user is told which and why, and no success is reported.
void Evaluation::writeFailure(const std::string& name, const platform::FileResult& result)
{
    host_.message("Error", "Could not write the file \n" + name + "\n" + result.message(), MsgIcon::Error);
    s_.gEvaluationError = true;
    writeFailed_ = true;
}

void Evaluation::trace(const std::string& text, bool first)
{
    if (!s_.gDebug)
        return;
    // first puts a blank line before the entry; the trace file is opened at the first traced line,
    // so an untraced run creates none.
    std::string line = first ? "\n" : "";
    line += work();
    line += text;
    line += '\n';
    if (!qx_)
        qx_.emplace(env_.folder / "QX.txt", &batch_);
    qx_->write(textMode(line));
}

bool Evaluation::run()
{
    // Reset so nothing carries over from an earlier run on the same state.
    s_.gEvaluationError = false;
    s_.IntervalCount = 0;
    flag_ = ' ';
    memoryFullShown_ = false;
    writeFailed_ = false;

    if (!readListingFile())
        return stop("Could not open the file \nQuirn.dat\nThe intermediate-file is missing ...");

    removeCaseless(folder_, "Quirn.dmp");
    removeCaseless(folder_, "Quirn.txt");
    writeDump();

    if (s_.gDebug) {
        removeCaseless(folder_, "QX.txt");
        removeCaseless(folder_, "QXall.txt");
        host_.message("Cleared Dump", platform::cp1252ToUtf8(bufferText()));
    }

    report_.emplace(env_.folder / "Quirn.txt", &batch_);
    // When the report cannot be started, stop still commits the dump already in the batch.
    if (!report_->created()) {
        report_.reset();
        return stop("Could not open the file \nQuirn.txt ...");
    }

    const std::string identity = identityText(s_.buffer);
    put(reportHeaderFirstPart(env_.versionText, env_.rawFileLabel, identity));
    s_.deviceIdentity = platform::cp1252ToUtf8(identity);
    s_.gSerNr = s_.deviceIdentity + "\n";

    const std::string endText = endAddressText(s_.buffer);
    std::copy(endText.begin(), endText.end(), b_);
    // An error in the end address word is reported at address 0020 (68 / 2 − 2).
    const std::uint64_t endAddress = DecodeCount(s_, host_, endText, 68);
    // An end address beyond the buffer ends the walk at the buffer's end.
    endPos_ = static_cast<std::size_t>(std::min<std::uint64_t>(2 * endAddress, kBufferSize));
    pos_ = kRecordAreaPosition;
    kind_ = kKindUndefined;
    k_ = 0;
    // Minute 255 marks the time unknown: countWord stops on a count word until an 'e' marker has
    // set a minute up to 60.
    s_.currentTime.minute = 255;

    put(reportHeaderSecondPart());

    s_.calculationLog = logOpeningLines(nowText(env_.clock), env_.rawFileLabel);

    correctMarkers();
    // walk returns false only after stop has reported and committed, so finish is skipped and run
    // reports failure.
    if (!walk())
        return true;
    finish();
    // True when a decode or a file write failed during the walk or in finish.
    return s_.gEvaluationError;
}

bool Evaluation::readListingFile()
{
    // The folder is read once: the evaluation changes it only by files whose
    // names no other look-up here matches.
    folder_ = listFolder(env_.folder);
    std::ifstream in(caselessPath(folder_, "Quirn.dat"), std::ios::binary);
    if (!in)
        return false;
    // At most kListingReadLimit bytes are read; readListing gets only those actually read.
    char text[kListingReadLimit];
    in.read(text, sizeof text);
    readListing(std::string_view(text, static_cast<std::size_t>(in.gcount())), s_.buffer);
    return true;
}

void Evaluation::writeDump()
{
    // The dump is a copy for the user; the evaluation goes on without it.
    writeOutput("Quirn.dmp", env_.folder / "Quirn.dmp", std::string_view(s_.buffer.data(), kBufferSize));
}

void Evaluation::correctMarkers()
{
    const bool debug = s_.gDebug;
    std::string qx;
    if (debug) {
        qx += "\n\n";
        qx += bufferText();
        qx += "\n\n";
    }
    auto word = [this](std::size_t p) { return std::string(upToNul(std::string_view(&s_.buffer[p], 4))); };
    auto isShortMarker = [](char high, char low) { return high == 'f' && low >= '1' && low <= '4'; };
    std::uint32_t m = 0;
    // Each step is one word of two bytes; m counts words from the record area, so correction
    // starts at text position 0x200 + 4 × 640 = 0xC00, byte address 0x600.
    for (std::size_t p = kRecordAreaPosition; p < endPos_; p += 4, ++m) {
        const int j = static_cast<int>(p + 4);
        if (debug)
            qx += format("Laufnummer : %03d - j : %04d - s[j-4] : %c - b : ", static_cast<int>(m), j, s_.buffer[p])
                  + word(p) + "\n";
        if (m < kCorrectionFromWord)
            continue;
        // From there on, a marker byte f1 to f4 in either byte of a word has its low digit set to
        // '0', so it reads as f0.
        if (isShortMarker(s_.buffer[p], s_.buffer[p + 1])) {
            s_.buffer[p + 1] = '0';
            if (debug)
                qx += format("b[1] -korr-: %03d - j : %04d - s[j-4] : %c - b : ", static_cast<int>(m), j, s_.buffer[p])
                      + word(p) + "\n";
        }
        if (isShortMarker(s_.buffer[p + 2], s_.buffer[p + 3])) {
            s_.buffer[p + 3] = '0';
            if (debug)
                qx += format("b[3] -korr-: %03d - j : %04d - s[j-4] : %c - b : ", static_cast<int>(m), j, s_.buffer[p])
                      + word(p) + "\n";
        }
    }
    if (debug) {
        qx += "\n";
        qx += bufferText();
        qx += "\n";
        // The debug text is built in memory and written once, with a copy of the buffer before and
        // after the per-word lines.
        writeOutput("QXall.txt", env_.folder / "QXall.txt", textMode(qx));
    }
    pos_ = kRecordAreaPosition;
}

std::string Evaluation::context() const
{
    std::string text;
    // Twelve characters before the reading position and six after; pos_ is at least 0x200 here, so
    // pos_ − 12 cannot wrap.
    for (std::size_t p = pos_ - 12; p < pos_ + 6; ++p)
        text += at(p);
    return platform::cp1252ToUtf8(upToNul(text));
}

bool Evaluation::walk()
{
    // Each pass reads one byte: high digit 'f' makes it a marker, anything else the first byte of
    // a count word.
    while (pos_ < endPos_) {
        traceWith([&] { return format(" -> 1. Jump in Loop, Address Dump[Dez] j=%d, End-Address in Dump[Dez] n=%d, Record Number m=%d",
                     static_cast<int>(pos_), static_cast<int>(endPos_), k_); },
              true);
        readByte(b_[0], b_[1]);
        if (b_[0] == 'f') {
            // A marker followed by ff sets flag_ to 'x' for the lines that follow.
            if (at(pos_) == 'f' && at(pos_ + 1) == 'f')
                flag_ = 'x';
            switch (b_[1]) {
            case '0': trace(" -> 1a. Case F0 b[1]=0 (case '0') Week"); break;
            case '1': trace(" -> 1b. Case F1 b[1]=1 (case '1') Day"); break;
            case '2': trace(" -> 1c. Case F2 b[1]=2 (case '2') Hour"); break;
            case '3': trace(" -> 1d. Case F3 b[1]=3 (case '3') 10-Minutes"); break;
            case '4': trace(" -> 1e. Case F4 b[1]=4 (case '4') 1-Minute"); break;
            case 'f': trace(" -> 1e. Case FF b[1]=f (case '5') Interrupted Intervall"); break;
            default: break;
            }
            // Low digits c to f are handled by marker; any other character sets the kind used by
            // the count words that follow.
            if (b_[1] == 'c' || b_[1] == 'd' || b_[1] == 'e' || b_[1] == 'f') {
                marker();
            } else {
                trace(" -> 12. default b[1] ");
                // The byte cast keeps kind_ within 0..255, so a character below '0' cannot give a
                // negative kind.
                kind_ = static_cast<std::uint8_t>(b_[1] - '0');
                traceWith([&] { return format(" -> 13. k=%d (defines Intervall) %s ", kind_, kindName(kind_)); });
                if (kind_ > kKindMinute)
                    return !stop("Error in data : " + markerByteText(b_[1]) + " at " + context());
            }
        } else if (!countWord()) {
            return false;
        }
        // IntervalCount follows k_ after every record, so rows written before a stop are still
        // counted.
        s_.IntervalCount = k_;
        if (s_.gLinewise)
            host_.message("Show number of loops", format("Dataset : %d\n", k_));
    }
    return true;
}

void Evaluation::marker()
{
    switch (b_[1]) {
    case 'c':
        trace(" -> 10. case FE b[1] (case 'c') Counter tube overflow !");
        host_.message("Overflow detected !",
                      format("At data-index\n%d\nan overflow\nof the counter-tube with mote than\n"
                             "'1000 Micro-Sievert per hour'\noccured.\n"
                             "Overflow of counter-tube's measurement range was detected.\n",
                             k_ + 1),
                      MsgIcon::Information);
        s_.calculationLog.insert(s_.calculationLog.end(),
                                 {"At measurement index", format("%d", k_ + 1),
                                  "an overflow of the counter-tube's ability was detected.",
                                  "The measured data-range at this index is not reliable.",
                                  "One or more measurements were bigger than 80 microsievert",
                                  "per hour. The limit of the counter-tube's range",
                                  "has been exceeded. Data in this point might not be valid.", hyphens(60)});
        // '*' stays on every following line, broken ones included, until a complete interval has
        // been written.
        flag_ = '*';
        trace(" -> 11. before break (case 'c' Counter tube overflow)");
        break;
    case 'd':
        trace(" -> 8. case FD b[1] (case 'd') Data overflow, memory full !");
        // Shown and logged once per run, however many memory-full markers follow.
        if (!memoryFullShown_) {
            host_.message("Memory full recognized !",
                          "\n\nMempory full.\n\n\nYour Tavrix cleared memory\nautomatically and restarted !",
                          MsgIcon::Information);
            s_.calculationLog.insert(s_.calculationLog.end(), {"Memory full recognized ...", "All data since last clearing ",
                                                               "can be shown only partially !", hyphens(60)});
            memoryFullShown_ = true;
        }
        trace(" -> 9. before break (case 'd' Memory Full)");
        break;
    case 'e': {
        trace(" -> 6. Case FE b[1] (case 'e') Time and Date");
        // Five BCD bytes follow in this order: minute, hour, day, month, two-digit year.
        int* fields[5] = {&s_.currentTime.minute, &s_.currentTime.hour, &s_.currentTime.day, &s_.currentTime.month,
                          &s_.currentTime.year};
        for (int* field : fields) {
            readByte(b_[0], b_[1]);
            *field = bcdByte(b_[0], b_[1]);
        }
        trace(" -> 7. before break b[1] (case 'e') Time and date");
        break;
    }
    default:
        // Only low digit f reaches here: c, d and e have their own cases.
        brokenInterval();
        break;
    }
}

void Evaluation::brokenInterval()
{
    trace(" -> 2. Case FF b[1] (case 'f') Change of Intervall");
    // The duration's two bytes are stored in reverse order, so the first read fills b_[2..3]; the
    // pulse word that follows is in normal order.
    readByte(b_[2], b_[3]);
    readByte(b_[0], b_[1]);
    const std::uint32_t duration = DecodeCount(s_, host_, std::string_view(b_, 4), pos_);
    traceWith([&] { return format(" -> 2a. Duration of Intervall = %d", static_cast<int>(duration)); });
    trace(" -> 3. Case FF b[1] (case 'f') Broken Intervall");
    s_.startTime = s_.currentTime;
    // The duration in minutes moves the current time; kind_ is left as it was for the count words
    // after.
    s_.currentTime = AddZeit(s_.startTime, duration);
    const DeviceTime& end = s_.currentTime;
    traceWith([&] { return format(" -> 3a. z2 = AddZeit %02d-%02d %02d.%02d.%02d - Sumof broken Intervall[Minutes]: %d ", end.hour,
                 end.minute, end.day, end.month, end.year, static_cast<int>(duration)); });
    readByte(b_[0], b_[1]);
    readByte(b_[2], b_[3]);
    const std::uint32_t pulses = DecodeCount(s_, host_, std::string_view(b_, 4), pos_);
    traceWith([&] { return format(" -> 4. b[1] Pulses = %d ", static_cast<int>(pulses)); });
    ++k_;
    traceWith([&] { return format(" -> 5. b[1] Intervall[k] = %s", kindName(kind_)); });
    // kind_ still chooses the calibration, while the line and row are labelled as broken.
    const RateAndDose values = evaluation::brokenInterval(pulses, duration, kind_);
    putRecordLine({flag_, k_, kindName(kKindBroken), s_.startTime, s_.currentTime, pulses, values.Rate, values.Dose,
                   values.CalFactor});
    writeRow(kKindBroken, pulses, values, true);
}

bool Evaluation::countWord()
{
    if (kind_ > kKindMinute)
        return !stop("Period not defined : " + context());
    if (s_.currentTime.minute > 60)
        return !stop("Undefined Time-Date data  : " + context());
    // The second byte completes the word whose first byte walk read into b_[0..1].
    readByte(b_[2], b_[3]);
    const std::uint32_t pulses = DecodeCount(s_, host_, std::string_view(b_, 4), pos_);
    const RateAndDose values = completeInterval(pulses, kind_);
    ++k_;
    s_.startTime = s_.currentTime;
    // The interval ends kindMinutes(kind_) after the previous end, which becomes its start.
    s_.currentTime = AddZeit(s_.startTime, kindMinutes(kind_));
    const DeviceTime& end = s_.currentTime;
    traceWith([&] {
        return format(" -> Calculate z2 = AddZeit %02d-%02d %02d.%02d.%02d - Adding full intervall[Minutes]: %d ", end.hour,
                      end.minute, end.day, end.month, end.year, static_cast<int>(kindMinutes(kind_)));
    });
    putRecordLine({flag_, k_, kindName(kind_), s_.startTime, s_.currentTime, pulses, values.Rate, values.Dose,
                   values.CalFactor});
    writeRow(kind_, pulses, values, false);
    // Cleared once a complete interval's line and row carry it; broken intervals leave it set.
    flag_ = ' ';
    return true;
}

void Evaluation::writeRow(int range, std::uint32_t pulses, const RateAndDose& values, bool broken)
{
    // k never exceeds the count words the buffer can hold (1872), below the table's 2048 rows.
    if (k_ < 1 || static_cast<std::size_t>(k_) >= s_.IntervalTable.size())
        return;
    // Rows are indexed by k from 1, so row 0 stays unused.
    IntervalRecord& row = s_.IntervalTable[static_cast<std::size_t>(k_)];
    // A refused row is logged instead; when only the end time fails, From has already been stored.
    auto refused = [&] {
        s_.calculationLog.push_back(broken ? "Error while writing to internal data structure : "
                                           : "Error while writing into internal data structure : ");
        // The index line names k + 1, one past the refused row.
        s_.calculationLog.push_back(format("Index : %d %s", k_ + 1, kindName(kind_)));
        s_.calculationLog.push_back(hyphens(broken ? 62 : 60));
    };
    // encodeDeviceTime fails on an impossible date or time, such as month 13 or minute 60.
    const auto from = encodeDeviceTime(s_.startTime);
    if (!from)
        return refused();
    row.From = *from;
    const auto to = encodeDeviceTime(s_.currentTime);
    if (!to)
        return refused();
    row.To = *to;
    row.Pulses = pulses;
    row.Rate = values.Rate;
    row.Range = range;
    row.Flag = flag_;
    row.Dose = values.Dose;
    row.CalFactor = values.CalFactor;
}

void Evaluation::finish()
{
    put(reportTrailer());
    closeReport();
    closeTraces();

    std::optional<std::string> made;
    const std::string name = spreadsheetFileName(env_.rawFileLabel);
    // The spreadsheet is written only with a name that holds no path separator, so it stays in the
    // folder.
    if (!name.empty() && name.find_first_of("/\\") == std::string::npos) {
        // Numbers use the locale's decimal separator; one DateTimeTexts serves all rows, reusing
        // date and time texts.
        NumberTexts numbers(localeDecimalSeparator());
        DateTimeTexts dates;
        std::string text = spreadsheetHeading();
        // About 96 bytes per row are reserved up front.
        text.reserve(text.size() + 96 * static_cast<std::size_t>(std::max(s_.IntervalCount, 0)));
        for (int row = 1; row <= s_.IntervalCount; ++row)
            appendSpreadsheetRow(text, static_cast<unsigned>(row), s_.IntervalTable[static_cast<std::size_t>(row)],
                                 numbers, dates);
        // A name that ends in "CSV": none of the evaluation's own files.
        if (writeOutput(name, caselessPath(folder_, name), text))
            made = name;
    }
    const std::vector<std::string> failed = commitFiles();
    // A spreadsheet the batch failed to commit is not named as made in the closing log.
    if (made && std::find(failed.begin(), failed.end(), *made) != failed.end())
        made.reset();
    const auto closing = logClosingLines(made, k_, s_.gEvaluationError);
    s_.calculationLog.insert(s_.calculationLog.end(), closing.begin(), closing.end());

    // Only when every file is whole.
    if (!writeFailed_) {
        host_.setStatus("All data was saved to Intermediate-file 'Quirn.txt'");
        host_.beep();
    }
    if (s_.gDebug && env_.openInEditor) {
        env_.openInEditor("QX.TXT");
        env_.openInEditor("QXALL.TXT");
    }
}

} // namespace

// Returns true when the evaluation failed, false on success.
bool g_decode(EvaluationState& state, const EvaluationEnv& env)
{
    Evaluation evaluation(state, env);
    return evaluation.run();
}

CalculateResult calculate(EvaluationState& state, const EvaluationEnv& env)
{
    env.host.setStatus("    Calculating data ....");
    env.host.beep();
    if (g_decode(state, env)) {
        env.host.message("Error", "The decoding-algorithm reported an error !", MsgIcon::Error);
        env.host.setStatus("The decoding-algorithm reported an error !");
        env.host.beep();
        return CalculateResult::Failed;
    }
    std::error_code ec;
    // The report must also exist; with ec a failing check yields false instead of throwing, giving
    // NoReport.
    if (std::filesystem::exists(caselessPath(env.folder, "Quirn.txt"), ec))
        return CalculateResult::ReportReady;
    env.host.message("Error", "Unable to open the intermediate file 'Quirn.txt' ...", MsgIcon::Error);
    env.host.setStatus("Error, please repeat the download and calculation.");
    env.host.beep();
    return CalculateResult::NoReport;
}

} // namespace tavrix::evaluation
