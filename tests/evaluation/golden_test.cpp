// The shipped listings and their evaluation outputs, byte for byte.
//
// On a mismatch the actual file is written beside the golden one as
// <name>.actual and a diff is printed. TAVRIX_UPDATE_GOLDEN=1 rewrites the
// golden files instead.
#include "evaluation_fixture.h"
#include "golden_text.h"
#include "shipped_listings.h"

#include "evaluation/file_names.h"
#include "platform/system.h"

#include <cstdlib>

namespace {

using namespace tavrix;
using test::expectGolden;

// TAVRIX_SOURCE, when set, overrides the source folder built in at compile time.
std::filesystem::path sourceRoot()
{
    const char* root = std::getenv("TAVRIX_SOURCE");
    return root ? std::filesystem::path(root) : std::filesystem::path(TAVRIX_SOURCE_DIR);
}

// The host's events as the command-line tool prints them.
std::string hostEvents(const platform::ScriptedHost& host)
{
    // Boxes are escaped to one line each; event kinds other than box, status and beep are left
    // out. Events keep their recorded order.
    std::string text;
    for (const auto& e : host.events()) {
        if (e.kind == platform::ScriptedHost::Event::Kind::MessageBox)
            text += platform::escapeForOneLine(e.box.caption) + ": " + platform::escapeForOneLine(e.box.text) + "\n";
        else if (e.kind == platform::ScriptedHost::Event::Kind::Status)
            text += "status: " + e.text + "\n";
        else if (e.kind == platform::ScriptedHost::Event::Kind::Beep)
            text += "beep\n";
    }
    return text;
}

using Golden = test::EvaluationFixture;

// Each listing the generator makes must equal its file under sim/listings and hold at least the
// 7070 characters of a full listing.
TEST_F(Golden, ShippedListingsAreWhatTheirGeneratorMakes)
{
    for (const auto& listing : test::shippedListings()) {
        const auto path = sourceRoot() / "sim" / "listings" / listing.fileName;
        expectGolden(path, listing.text);
        EXPECT_GE(listing.text.size(), 7070u) << listing.fileName;
    }
}

// Each shipped listing is evaluated in a reset state and host. Its report, CSV, log and host
// events, plus the debug files when the listing asks for them, are compared with the golden folder
// named after it.
TEST_F(Golden, EvaluationOutputsOfTheShippedListings)
{
    for (const auto& listing : test::shippedListings()) {
        SCOPED_TRACE(listing.fileName);
        // A name without a dot gives npos, and substr then keeps the whole name.
        const std::string stem = listing.fileName.substr(0, listing.fileName.rfind('.'));
        const auto golden = sourceRoot() / "tests" / "evaluation" / "golden" / stem;
        evaluation::EvaluationState fresh;
        // Assigning a default state clears what the previous listing left; host.clear() does the
        // same for the host's events.
        state = fresh;
        state.gDebug = listing.debug;
        host.clear();
        label = "File : " + listing.fileName;
        // Every shipped listing makes g_decode return false.
        EXPECT_FALSE(evaluate(listing.text));

        std::string log;
        for (const auto& line : state.calculationLog)
            log += line + "\n";
        expectGolden(golden / "Quirn.txt", report());
        expectGolden(golden / (stem + ".CSV"), test::readFile(dir.path() / (stem + ".CSV")));
        expectGolden(golden / "log.txt", log);
        expectGolden(golden / "host.txt", hostEvents(host));
        if (listing.debug) {
            expectGolden(golden / "QX.txt", test::readFile(dir.path() / "QX.txt"));
            expectGolden(golden / "QXall.txt", test::readFile(dir.path() / "QXall.txt"));
        }
        // The dump has no golden file; only its size, kBufferSize, is checked.
        EXPECT_EQ(test::readFile(dir.path() / "Quirn.dmp").size(), evaluation::kBufferSize);
    }
}

} // namespace
