// Quirnpanel's window offscreen driving Quirnwatch for real: quirnsim in
// online mode on a pseudo-terminal, the service run by the built-in
// supervisor, the panel's real timers and pauses (label "slow": about a
// minute). The panel's first start lets the service create the key; then the
// requests are stored, the service started, a record seen, an interim value
// asked for and the service stopped.
#include "panel_ui/frm_panel.h"
#include "platform/registry.h"
#include "platform/service_manager.h"
#include "watch/exchange_key.h"

#include "quirnsim_process.h"
#include "temp_dir.h"
#include "qt_support.h"
#include "test_paths.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using tavrix::panel_ui::PanelContext;
using tavrix::panel_ui::TForm1;
using tavrix::platform::Registry;

template <typename Pred>
bool serveUntil(Pred done, std::chrono::seconds bound)
{
    const auto limit = std::chrono::steady_clock::now() + bound;
    while (!done()) {
        if (std::chrono::steady_clock::now() > limit)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 50);
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

struct PanelEndToEnd : ::testing::Test {
    tavrix::test::TempDir dir;
    fs::path run = dir.path() / "run";
    fs::path store = dir.path() / "registry.sqlite3";
    std::string program = tavrix::test::binDir() + "/quirnwatch";

    PanelEndToEnd()
    {
        fs::create_directory(run);
        ::chmod(run.c_str(), 0700);
        // The service's record, the store and the data folder are this
        // test's own; the supervised quirnwatch inherits them.
        ::setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
        ::setenv("TAVRIX_REGISTRY", store.c_str(), 1);
        ::setenv("XDG_DATA_HOME", (dir.path() / "data").c_str(), 1);
        tavrix::test::qtApp();
    }
    ~PanelEndToEnd() override
    {
        // Whatever happened, the service does not outlive the test.
        tavrix::platform::openSupervisedService("Quirnwatch", {program, "--service"},
                                                tavrix::platform::SystemClock::instance())
            ->stop();
    }

    std::unique_ptr<TForm1> window(Registry& registry)
    {
        PanelContext c;
        c.registry = &registry;
        c.openService = [this] {
            return tavrix::platform::openSupervisedService("Quirnwatch", {program, "--service"},
                                                           tavrix::platform::SystemClock::instance());
        };
        return std::make_unique<TForm1>(std::move(c));
    }
};

TEST_F(PanelEndToEnd, StoresRequestsStartsSeesRecordsAsksForAnInterimValueAndStops)
{
    const fs::path link = dir.path() / "com5";
    tavrix::test::QuirnsimProcess sim(link, {"--usb", "--online", "--interval", "10"});
    ASSERT_TRUE(sim.running());
    auto registry = tavrix::platform::openSqliteRegistry(store.string());
    ASSERT_TRUE(registry);
    ASSERT_TRUE(registry->openKey("\\SOFTWARE\\TAVRIX\\Ports", Registry::Open::Create)->writeText("COM5", link.string()));
    ASSERT_FALSE(registry->keyExists(tavrix::watch::kExchangeKeyPath));

    // No key yet: storing says that the service makes it at its first
    // start; that start stops at once for want of requests, and the panel
    // shows the service's message, umlaut included.
    auto form = window(*registry);
    ASSERT_TRUE(serveUntil([&] { return form->statusText() == "Service not running !"; }, 20s));
    form->Button1->click();
    EXPECT_FALSE(form->keyNote().isEmpty());
    form->Button3->click();
    ASSERT_TRUE(serveUntil([&] { return form->statusText() != "Service not running !"; }, 20s));
    EXPECT_EQ(form->statusText(), "Service was started !");
    ASSERT_TRUE(serveUntil([&] { return registry->keyExists(tavrix::watch::kExchangeKeyPath); }, 20s));
    ASSERT_TRUE(serveUntil([&] { return form->statusText() == "Service not running !"; }, 20s));
    EXPECT_TRUE(serveUntil(
        [&] { return form->Edit8->text() == QString::fromUtf8("Stop wegen fehlender Einträge in REQ_XXX in Registry !"); },
        20s))
        << form->Edit8->text().toStdString();
    EXPECT_TRUE(form->keyNote().isEmpty());
    ASSERT_TRUE(serveUntil([&] { return form->Button1->isEnabled(); }, 20s));
    const fs::path log = dir.path() / "online";
    form->Edit1->setText("5");
    form->Edit2->setText("1");
    form->Edit3->setText(QString::fromStdString(log.string()));
    form->Edit4->setText("1");
    form->Button1->click();
    auto key = registry->openKey(tavrix::watch::kExchangeKeyPath, Registry::Open::Existing);
    ASSERT_TRUE(key);
    EXPECT_EQ(key->readText("REQ_COMNUM").value, "5");
    EXPECT_EQ(key->readText("REQ_LOGFILEPATH").value, log.string());

    form->Button3->click();
    ASSERT_TRUE(serveUntil([&] { return form->statusText() == "Service running !"; }, 20s));
    EXPECT_FALSE(form->Button1->isEnabled());
    EXPECT_FALSE(form->Edit1->isEnabled());
    // A cyclic record at the 10-second interval reaches the display.
    ASSERT_TRUE(serveUntil([&] { return form->Edit6->text() == "10" && !form->Edit10->text().isEmpty(); }, 45s))
        << form->Edit8->text().toStdString();
    EXPECT_FALSE(form->Edit7->text().isEmpty());
    EXPECT_FALSE(form->Edit5->text().isEmpty());

    // An interim value: the request may be overwritten by the service's own
    // full write in between, so it is asked again a few times at most.
    bool interim = false;
    for (int i = 0; i < 3 && !interim; ++i) {
        ASSERT_TRUE(form->Button2->isEnabled());
        form->Button2->click();
        interim = serveUntil([&] { return form->Edit8->text().startsWith("Intervall "); }, 15s);
    }
    EXPECT_TRUE(interim) << form->Edit8->text().toStdString();

    form->Button4->click();
    ASSERT_TRUE(serveUntil([&] { return form->statusText() == "Service was stopped !"; }, 20s));
    ASSERT_TRUE(serveUntil([&] { return form->statusText() == "Service not running !"; }, 20s));
    // The values follow the service to its last message, then freeze.
    EXPECT_TRUE(serveUntil([&] { return form->Edit8->text() == "Quirn-Online-Service ist beendet !"; }, 20s))
        << form->Edit8->text().toStdString();
    EXPECT_TRUE(serveUntil([&] { return !form->Timer1->isActive(); }, 20s));
    EXPECT_TRUE(form->Button1->isEnabled());
    EXPECT_EQ(key->readText("RES_SERVICE_MESSAGE").value, "Quirn-Online-Service ist beendet !");
    form.reset();
}

} // namespace
