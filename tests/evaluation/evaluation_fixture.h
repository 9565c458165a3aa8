// A working folder, a recording host and a fixed clock for one evaluation.
#pragma once

#include "evaluation/evaluation.h"
#include "platform/clock.h"
#include "platform/scripted_host.h"
#include "sim/listing_builder.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <clocale>
#include <cstdlib>
#include <ctime>
#include <string>

namespace tavrix::test {

// 3 February 2008, 10:20:00 UTC.
inline platform::Clock::WallTime fixedWallTime()
{
    return platform::Clock::WallTime{std::chrono::seconds{1202034000}};
}

// Gives each test its own folder, a host that records boxes, statuses and beeps, a virtual clock
// at the fixed wall time, and an evaluation state. A test may reset the state and the host between
// evaluations.
class EvaluationFixture : public ::testing::Test {
protected:
    TempDir dir;
    platform::ScriptedHost host;
    platform::VirtualClock clock{fixedWallTime()};
    evaluation::EvaluationState state;
    // Passed as the evaluation's label text; tests that evaluate named listings replace it.
    std::string label = "File : test.DAT";

    // A fixed time zone and the C locale keep dates and numbers in the outputs the same on every
    // machine, which byte-for-byte comparisons need.
    void SetUp() override
    {
        setenv("TZ", "UTC", 1);
        tzset();
        std::setlocale(LC_ALL, "C");
    }

    evaluation::EvaluationEnv env()
    {
        // Built on each call, so it picks up the current label.
        return evaluation::EvaluationEnv{host, clock, dir.path(), label, evaluation::kVersionText, {}};
    }

    // Writes the working listing and evaluates it; g_decode's result.
    bool evaluate(const std::string& listing)
    {
        // The evaluation reads QUIRN.DAT from the working folder, so each call overwrites the
        // previous listing there.
        writeFile(dir.path() / "QUIRN.DAT", listing);
        return evaluation::g_decode(state, env());
    }
    bool evaluate(const sim::MemoryImage& image) { return evaluate(sim::listingText(image)); }

    std::string report() const { return readFile(dir.path() / "Quirn.txt"); }
    bool exists(const std::string& name) const { return std::filesystem::exists(dir.path() / name); }
    // at() throws on an index outside the table instead of reading past it.
    const evaluation::IntervalRecord& row(int k) const { return state.IntervalTable.at(static_cast<std::size_t>(k)); }

    std::vector<std::string> boxTexts() const
    {
        std::vector<std::string> texts;
        for (const auto& b : host.boxes())
            texts.push_back(b.caption + ": " + b.text);
        return texts;
    }
    bool logHas(const std::string& line) const
    {
        // Matches whole lines only, never substrings.
        for (const auto& l : state.calculationLog)
            if (l == line)
                return true;
        return false;
    }
};

// The usual start of a record area: a time record and an interval marker.
inline sim::MemoryImage startedImage(sim::Interval kind, int minute = 0, int hour = 12, int day = 1, int month = 1,
                                     int year = 8)
{
    // With the defaults the image starts at 12:00 on 1 January of year 8.
    sim::MemoryImage image;
    image.time(minute, hour, day, month, year);
    image.interval(kind);
    return image;
}

} // namespace tavrix::test
