// `quirn chart` as a script runs it: the built program, its exit status,
// what it says on standard error, the picture it writes and nothing else.
#include "chart_render/chart_files.h"

#include "qt_support.h"
#include "run_program.h"
#include "temp_dir.h"
#include "test_paths.h"
#include "unprivileged.h"

#include "sim/listing_builder.h"

#include <QImage>
#include <QSvgRenderer>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>
#include <sys/stat.h>

namespace tavrix {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// The newline inside the message is the two characters backslash and n, so standard error carries
// the whole text on one line and only its last newline is real.
constexpr const char* kTooFew = "Error: The amount of data-sets is not enough\\nto show an adequate display !\n";

// The listing comes from the source tree, under sim/listings, not from a generated listing written
// into the test's own folders.
std::string shippedListing(const char* name)
{
    return test::sourceDir() + "/sim/listings/" + name;
}

// A listing of `intervals` hourly intervals.
std::string hourlyListing(int intervals)
{
    // The counts rise by ten per interval, so two intervals give the counts 100 and 110.
    sim::MemoryImage image;
    image.time(0, 12, 1, 1, 8);
    image.interval(sim::Interval::Hour);
    for (int i = 0; i < intervals; ++i)
        image.count(static_cast<std::uint32_t>(100 + 10 * i));
    return sim::listingText(image);
}

// Keeping the working folder, the listings and quirn's temporary folder apart lets expectOnly
// check each of them on its own after every run.
class QuirnChart : public ::testing::Test {
protected:
    TempDir work;      // the working folder
    TempDir inputs;    // the listings
    TempDir tmp;       // the temporary folder quirn is given

    // Three listings are written: a good one with two intervals, one with a single interval, and a
    // file that is not a listing at all, with CRLF line ends.
    void SetUp() override
    {
        test::writeFile(inputs.path() / "QUIRN_2008_01_01_12-00-00.DAT", hourlyListing(2));
        test::writeFile(inputs.path() / "one.DAT", hourlyListing(1));
        test::writeFile(inputs.path() / "junk.DAT", "not\r\na listing\r\n");
        // quirn's temporary folder, and no runtime folder: Qt then says
        // where it takes one (/tmp/runtime-USER), which must not reach
        // standard error.
        ::setenv("TMPDIR", tmp.path().c_str(), 1);
        ::unsetenv("XDG_RUNTIME_DIR");
        // The snapshot is taken after the listings are written, so expectOnly reports any file
        // that a run adds beside them; a test that adds an input of its own must take the snapshot
        // again.
        inputNames_ = names(inputs.path());
    }
    // The environment goes back to the values the members saved when the fixture was built, which
    // was before SetUp changed TMPDIR and XDG_RUNTIME_DIR.
    void TearDown() override
    {
        restore("TMPDIR", oldTmp_);
        restore("XDG_RUNTIME_DIR", oldRuntime_);
    }

    // With no name given, this is the listing with two intervals, the smallest one the chart
    // accepts.
    std::string listing(const char* name = "QUIRN_2008_01_01_12-00-00.DAT") const { return inputs.file(name); }

    // The arguments are taken by value, so the binary's path and the `chart` word are put in front
    // of a copy; the run starts in the working folder, so a bare name like "a.png" lands there.
    test::ProgramRun quirn(std::vector<std::string> args) const
    {
        args.insert(args.begin(), {test::binDir() + "/quirn", "chart"});
        return test::runProgram(args, work.path());
    }

    // Nothing in the working folder but `names`, no listing beside the
    // inputs and no temporary folder of quirn's left.
    void expectOnly(const std::set<std::string>& only, const std::string& label) const
    {
        EXPECT_EQ(names(work.path()), only) << label;
        EXPECT_EQ(names(inputs.path()), inputNames_) << label;
        // Only entries whose names start with "quirn" count as leftovers, because the temporary
        // folder may hold other files.
        for (const auto& e : fs::directory_iterator(tmp.path()))
            EXPECT_FALSE(e.path().filename().string().starts_with("quirn")) << label << ": " << e.path();
    }

    // Only the top level is read, and only file names are kept; a set makes the comparison ignore
    // order.
    static std::set<std::string> names(const fs::path& folder)
    {
        std::set<std::string> found;
        for (const auto& e : fs::directory_iterator(folder))
            found.insert(e.path().filename().string());
        return found;
    }

    std::set<std::string> inputNames_;

private:
    // An optional keeps an unset variable apart from one that is set to an empty value.
    static std::optional<std::string> saved(const char* name)
    {
        const char* value = std::getenv(name);
        return value ? std::optional<std::string>(value) : std::nullopt;
    }
    // A variable that was unset before the test is unset again rather than set to an empty string.
    static void restore(const char* name, const std::optional<std::string>& value)
    {
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }
    // Member initialisers run when the fixture is built, before SetUp, so these hold the
    // environment as it was outside the test.
    std::optional<std::string> oldTmp_ = saved("TMPDIR");
    std::optional<std::string> oldRuntime_ = saved("XDG_RUNTIME_DIR");
};

TEST_F(QuirnChart, ExitStatusOfEveryKindOfCall)
{
    // A folder named like a listing is added, and the snapshot is taken again so that expectOnly
    // does not report it as something a run left behind.
    fs::create_directory(inputs.path() / "folder.DAT");
    inputNames_ = names(inputs.path());
    struct Case {
        const char* label;
        std::vector<std::string> args;
        int status;
        std::string err;   // the start of standard error
    };
    // `usage` is only the start of the general usage note, while `sizeLine` is the complete line
    // printed for a size that is read but out of range.
    const std::string usage = "note: usage: quirn chart ";
    const std::string sizeLine =
        "note: usage: quirn chart --size WxH: from 160x120 (the smallest chart that shows its axes and dates) to "
        "4096x4096\n";
    // Status 2 is expected for a bad call or a listing that cannot be opened, and 1 when the
    // listing is read but cannot be charted or the picture cannot be written. A size of 0 or 8193
    // draws the general usage note, while 100, 159, 4097 and 8192 draw sizeLine.
    const Case cases[] = {
        {"no arguments", {}, 2, usage},
        {"one file", {listing()}, 2, usage},
        {"three files", {listing(), "a.png", "b.png"}, 2, usage},
        {"unknown value", {"--value", "speed", listing(), "a.png"}, 2, usage},
        {"value without its word", {listing(), "a.png", "--value"}, 2, usage},
        {"size without x", {"--size", "801", listing(), "a.png"}, 2, usage},
        {"size of nought", {"--size", "0x703", listing(), "a.png"}, 2, usage},
        {"size beyond 8192", {"--size", "801x8193", listing(), "a.png"}, 2, usage},
        {"narrower than 160", {"--size", "159x703", listing(), "a.png"}, 2, sizeLine},
        {"a width that crashed once", {"--size", "100x100", listing(), "a.bmp"}, 2, sizeLine},
        {"lower than 120", {"--size", "801x119", listing(), "a.svg"}, 2, sizeLine},
        {"wider than 4096", {"--size", "4097x703", listing(), "a.png"}, 2, sizeLine},
        {"higher than 4096", {"--size", "801x4097", listing(), "a.wmf"}, 2, sizeLine},
        {"8192 squared", {"--size", "8192x8192", listing(), "a.bmp"}, 2, sizeLine},
        {"size with letters", {"--size", "80ax70", listing(), "a.png"}, 2, usage},
        {"size negative", {"--size", "-1x70", listing(), "a.png"}, 2, usage},
        {"unknown option", {"--3d", listing(), "a.png"}, 2, usage},
        {"unknown picture format", {listing(), "a.jpg"}, 2, "note: the picture's format comes from its extension"},
        {"no extension", {listing(), "chart"}, 2, "note: the picture's format comes from its extension"},
        {"missing listing", {inputs.file("missing.DAT"), "a.png"}, 2, "note: cannot read "},
        {"listing is a folder", {inputs.file("folder.DAT"), "a.png"}, 2, "note: cannot read "},
        {"one interval", {listing("one.DAT"), "a.png"}, 1, kTooFew},
        {"not a listing", {listing("junk.DAT"), "a.png"}, 1, "ERROR WHILE INTERPRETING THE DATA: "},
        {"output folder missing", {listing(), "missing/a.png"}, 1,
         "Error: Could not write the file \\nmissing/a.png\\nNo such file or directory\n"},
    };
    // Every case, failing ones included, must leave the working folder empty and write nothing to
    // standard output.
    for (const Case& c : cases) {
        const test::ProgramRun run = quirn(c.args);
        EXPECT_EQ(run.status, c.status) << c.label << ": " << run.err;
        // Only the expected start is compared; when standard error is shorter than that start,
        // substr returns all of it and the check fails.
        EXPECT_EQ(run.err.substr(0, c.err.size()), c.err) << c.label;
        EXPECT_EQ(run.out, "") << c.label;
        expectOnly({}, c.label);
    }
    fs::remove(inputs.path() / "folder.DAT");
}

// Making all three folders world-writable with the sticky bit leaves the listing's own mode 0 as
// the only thing that stops the unprivileged run from reading it.
TEST_F(QuirnChart, ListingThatMayNotBeRead)
{
    // Only the listing's own mode keeps it from being read.
    for (const TempDir* dir : {&work, &inputs, &tmp})
        ::chmod(dir->path().c_str(), 01777);
    ::chmod(listing().c_str(), 0);
    // The mode is set back before any skip or check, so the listing can still be read and removed
    // afterwards.
    const int status = test::runUnprivileged([&] { return quirn({listing(), "a.png"}).status; });
    ::chmod(listing().c_str(), 0644);
    if (status == test::kCannotDropRoot)
        GTEST_SKIP() << "cannot drop root here";
    // An unreadable listing is treated like a missing one: status 2.
    EXPECT_EQ(status, 2);
}

TEST_F(QuirnChart, EveryFormatIsWrittenAloneInTheWorkingFolder)
{
    test::guiApp();
    // The same shipped listing feeds every case, so only the options, the size and the picture
    // format vary.
    const std::string full = shippedListing("mixed_intervals.DAT");
    struct Case {
        const char* out;
        std::vector<std::string> options;
        QSize size;
    };
    // The mixed-case extensions show that the format is found whatever the letter case. With no
    // --size the picture is 801x703, and "--" lets an output name that starts with a dash count as
    // a file rather than an option.
    const Case cases[] = {
        {"chart.png", {}, QSize(801, 703)},
        {"chart.BMP", {"--2d"}, QSize(801, 703)},
        {"chart.Svg", {"--value", "counts", "--mdy"}, QSize(801, 703)},
        {"chart.wmf", {"--value", "dose"}, QSize(801, 703)},
        {"small.png", {"--size", "320x200", "--2d", "--value", "rate"}, QSize(320, 200)},
        {"smallest.bmp", {"--size", "160x120"}, QSize(160, 120)},
        {"smallest.png", {"--size", "160x120", "--2d"}, QSize(160, 120)},
        {"widest.png", {"--size", "4096x120", "--2d"}, QSize(4096, 120)},
        {"-dash.png", {"--"}, QSize(801, 703)},
    };
    // The options always come before the listing and the output name.
    for (const Case& c : cases) {
        std::vector<std::string> args = c.options;
        args.push_back(full);
        args.push_back(c.out);
        const test::ProgramRun run = quirn(args);
        EXPECT_EQ(run.status, 0) << c.out << ": " << run.err;
        EXPECT_EQ(run.out, "") << c.out;
        // Exactly the one picture must be in the working folder after each case.
        expectOnly({c.out}, c.out);

        const fs::path out = work.path() / c.out;
        const QString path = QString::fromStdString(out.string());
        const std::string bytes = test::readFile(out);
        // value() throws if no format is found, so every output name in the table must carry a
        // known extension.
        switch (chart::pictureFormatOf(out).value()) {
        case chart::PictureFormat::Png:
        case chart::PictureFormat::Bmp: {
            const QImage image(path);
            EXPECT_FALSE(image.isNull()) << c.out;
            EXPECT_EQ(image.size(), c.size) << c.out;
            break;
        }
        case chart::PictureFormat::Wmf: {
            // At least 22 bytes must be present, so that both substrings below are taken from real
            // file data.
            ASSERT_GE(bytes.size(), 22u) << c.out;
            EXPECT_EQ(bytes.substr(0, 4), "\xD7\xCD\xC6\x9A") << c.out;
            // These bytes are fixed, so this holds only while every .wmf case uses the 801x703
            // default, as its label says.
            EXPECT_EQ(bytes.substr(10, 4), "\x21\x03\xBF\x02") << c.out << ": 801 x 703";
            break;
        }
        case chart::PictureFormat::Svg: {
            QSvgRenderer svg(path);
            EXPECT_TRUE(svg.isValid()) << c.out;
            // An SVG is checked through its view box, which must start at the origin and have the
            // requested size.
            EXPECT_EQ(svg.viewBox(), QRect(QPoint(0, 0), c.size)) << c.out;
        }
        }
        // The picture is removed so that the next case's expectOnly sees only its own output.
        fs::remove(out);
    }
}

// Together with the "one interval" case, this sets the limit at two intervals; the empty standard
// error also shows that the runtime folder note from SetUp stays hidden.
TEST_F(QuirnChart, TwoIntervalsAreEnough)
{
    const test::ProgramRun run = quirn({listing(), "two.png"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    expectOnly({"two.png"}, "two intervals");
}

} // namespace
} // namespace tavrix
