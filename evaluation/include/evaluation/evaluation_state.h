// What an evaluation keeps for the whole run of a program.
//
// The character buffer, the device clock of the last walk, the interval table
// and the error flag outlive one evaluation: a second evaluation sees what the
// first left (buffer digits beyond a shorter listing, table rows beyond its
// last record, the clock until a time record sets it). A program keeps one
// EvaluationState for its whole run and hands it to every evaluation.
#pragma once

#include "evaluation/device_time.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tavrix::evaluation {

// The character buffer of hexadecimal digits: two per memory byte.
constexpr std::size_t kBufferSize = 8000;
// Rows of the interval table; row 0 is never written.
constexpr std::size_t kTableRows = 2048;

// Interval kinds: index 0..4 from the interval markers, 5 a broken interval.
constexpr int kKindWeek = 0;
constexpr int kKindDay = 1;
constexpr int kKindHour = 2;
constexpr int kKindTenMinutes = 3;
constexpr int kKindMinute = 4;
constexpr int kKindBroken = 5;
constexpr int kKindUndefined = 255;

// The kind name as the report prints it ("Week ", "   Day", ..., "Set/Tm.");
// "undefined" for an index outside 0 to 5.
const char* kindName(int kind);
// Minutes of kinds 0 to 4; 0 for any other index.
std::uint32_t kindMinutes(int kind);

// One evaluated measuring interval.
struct IntervalRecord {
    double From = 0.0;        // days since 30 December 1899, fraction = time of day
    double To = 0.0;
    std::uint32_t Pulses = 0;
    float Rate = 0.0f;        // counts per second
    std::int32_t Range = 0;   // kind index 0..5
    char Flag = 0;            // ' ', 'x' or '*'
    float Dose = 0.0f;        // microsievert per hour
    float CalFactor = 0.0f;   // counts per minute per microsievert per hour
};

struct EvaluationState {
    EvaluationState() : IntervalTable(kTableRows) {}

    std::array<char, kBufferSize> buffer{};
    DeviceTime currentTime{};
    DeviceTime startTime{};

    // Rows 1..IntervalCount hold the last evaluation; rows above keep older ones.
    std::vector<IntervalRecord> IntervalTable;
    int IntervalCount = 0;

    // Set by every reported data error; returned by g_decode.
    bool gEvaluationError = false;
    // The six identity characters and a line feed, as the settings keep it.
    std::string gSerNr;
    // The caption of the main window's identity label: the six characters.
    std::string deviceIdentity;

    // The Calculation menu's switches.
    bool gDebug = false;
    bool gLinewise = false;

    // The calculation log: the lines of the log window.
    std::vector<std::string> calculationLog;
};

} // namespace tavrix::evaluation
