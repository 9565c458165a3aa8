// quirn service start with the real quirnwatch under the built-in supervisor
// (label "slow": real processes, a few seconds).
#include "cli/quirn.h"

#include "damaged_stores.h"
#include "temp_dir.h"
#include "test_paths.h"

#include <gtest/gtest.h>

#include <sstream>
#include <sys/stat.h>

namespace {

using namespace tavrix;

// On a damaged store quirnwatch reports "stopped" and ends at once. The
// supervisor may see that report while the process is still on its way out;
// the start must fail all the same, every time, for the service's reason.
TEST(ServiceCommandSlow, AServiceThatEndsAtOnceOnADamagedStoreDidNotStart)
{
    test::TempDir dir;
    ::chmod(dir.path().c_str(), 0700);
    const auto damaged = test::makeDamagedStores(dir.path())[0].file.string();
    setenv("TAVRIX_REGISTRY", damaged.c_str(), 1);
    setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1);
    setenv("XDG_CONFIG_HOME", (dir.path() / "config").c_str(), 1);
    cli::ServiceCalls calls;
    calls.open = [] {
        return platform::openSupervisedService("Quirnwatch", {test::binDir() + "/quirnwatch", "--service"},
                                               platform::SystemClock::instance());
    };
    calls.endReason = [&] { return cli::serviceEndReason(damaged, {}); };
    for (int run = 0; run < 10; ++run) {
        std::ostringstream out, err;
        EXPECT_EQ(cli::cmdService({"start"}, out, err, calls), 1) << "run " << run << ": " << out.str();
        EXPECT_EQ(out.str(), "") << "run " << run;
        EXPECT_EQ(err.str(), "quirn service: Quirnwatch did not start: it ended at once: "
                                 + platform::damagedStoreText(damaged) + "\n")
            << "run " << run;
        std::ostringstream statusOut, statusErr;
        cli::cmdService({"status"}, statusOut, statusErr, calls);
        EXPECT_EQ(statusOut.str().rfind("Quirnwatch: stopped", 0), 0u) << statusOut.str();
    }
    unsetenv("TAVRIX_REGISTRY");
    unsetenv("XDG_RUNTIME_DIR");
    unsetenv("XDG_CONFIG_HOME");
}

} // namespace
