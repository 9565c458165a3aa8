// A history in a folder of its own, and listings built with the simulated
// detector's memory image, evaluated as Calculate evaluates them.
#pragma once

#include "history/history_store.h"

#include "evaluation/evaluation.h"
#include "platform/clock.h"
#include "platform/scripted_host.h"
#include "sim/listing_builder.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>

namespace tavrix::test {

// Sets TZ for one test and puts the earlier value back.
class ZoneScope {
public:
    explicit ZoneScope(const char* zone)
    {
        if (const char* old = std::getenv("TZ"))
            old_ = old, had_ = true;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    ~ZoneScope()
    {
        if (had_)
            ::setenv("TZ", old_.c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }

private:
    std::string old_;
    bool had_ = false;
};

class HistoryFixture : public ::testing::Test {
protected:
    TempDir dir;
    ZoneScope zone{"UTC"};
    std::unique_ptr<history::HistoryStore> store;

    void SetUp() override { store = open(); }

    std::filesystem::path file() const { return dir.path() / "history.sqlite3"; }

    std::unique_ptr<history::HistoryStore> open()
    {
        auto opened = history::HistoryStore::open(file());
        EXPECT_FALSE(opened.problem) << opened.problem.text;
        return std::move(opened.store);
    }

    // Evaluates a listing in a working folder of its own and imports what
    // the evaluation produced, as a Calculate does.
    history::ImportResult importListing(const std::string& listing, const std::string& name)
    {
        TempDir work;
        writeFile(work.path() / "QUIRN.DAT", listing);
        platform::ScriptedHost host;
        platform::VirtualClock clock;
        evaluation::EvaluationState state;
        const evaluation::EvaluationEnv env{host, clock, work.path(), "File : " + name, evaluation::kVersionText, {}};
        EXPECT_FALSE(evaluation::g_decode(state, env)) << name;
        return store->importEvaluation({state, state.deviceIdentity, name, history::dumpHash(listing)});
    }
    history::ImportResult importImage(const sim::MemoryImage& image, const std::string& name)
    {
        return importListing(sim::listingText(image), name);
    }

    std::vector<history::Interval> all(const history::Range& range = {})
    {
        std::vector<history::Interval> rows;
        const auto problem = store->intervals(range, rows);
        EXPECT_FALSE(problem) << problem.text;
        return rows;
    }

    std::string exported(history::ExportFormat format, const history::Range& range = {})
    {
        std::ostringstream out;
        const auto problem = store->exportRange(range, format, out);
        EXPECT_FALSE(problem) << problem.text;
        return out.str();
    }
};

inline std::int64_t utc(const char* iso)
{
    return history::parseTime(iso).value();
}

} // namespace tavrix::test
