// Quirnsetup's window Form1 (offscreen): captions, accelerators and the
// arrangement of its buttons, every start button on a CD with mixed-case
// names, the activation's reader check, the boxes, and the second copy.
#include "launcher_fixture.h"
#include "qt_support.h"
#include "setup_ui/frm_launcher.h"
#include "setup_ui/launcher_host.h"
#include "setup_ui/setup_app.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeySequence>
#include <QTest>
#include <QTimer>

#include <cstdlib>

namespace tavrix::test {
namespace {

namespace fs = std::filesystem;

// Joins the CD fixture with the Qt setup that the widgets need.
class Form1Test : public LauncherFixture, public WithQt {
protected:
    void SetUp() override
    {
        LauncherFixture::SetUp();
        // The form is built only after the fixture's SetUp, so the CD exists and the launcher is
        // already activated; the lambda supplies the program path on the CD.
        form = std::make_unique<setup_ui::TForm1>(launcher, [this] { return (cd / "quirnsetup").string(); });
    }
    // Looks the button up by object name, so a button with the wrong name gives nullptr.
    QPushButton* button(const char* name) { return form->findChild<QPushButton*>(QString::fromUtf8(name)); }

    std::unique_ptr<setup_ui::TForm1> form;
};

TEST_F(Form1Test, CaptionSizeAndContactLines)
{
    EXPECT_EQ(form->objectName(), "Form1");
    EXPECT_EQ(form->windowTitle().toStdString(), "Tavrix-Quirnsetup   01' 2010 - V.2.0");
    // The window's size is fixed at 527 by 403, with 11-pixel text.
    EXPECT_EQ(form->size(), QSize(527, 403));
    EXPECT_EQ(form->font().pixelSize(), 11);
    for (QLabel* l : {form->Label1, form->Label2}) {
        EXPECT_FALSE(l->text().isEmpty());
        EXPECT_TRUE(l->font().bold());
        EXPECT_EQ(l->font().pixelSize(), 20);
    }
    // The picture must be loaded and shown at the label's size.
    ASSERT_FALSE(form->Image1->pixmap().isNull());
    EXPECT_EQ(form->Image1->pixmap().size(), form->Image1->size());
}

TEST_F(Form1Test, EveryButtonHasItsCaptionAndItsOwnAccelerator)
{
    struct Case {
        QPushButton* member;
        const char* name;
        const char* caption;
        char key;
    };
    // Each case holds the member, its object name, its caption with '&' before the accelerator's
    // letter, and that letter as a capital.
    const Case cases[] = {
        {form->Button1, "Button1", "Info &USB-Treiber/Drivers", 'U'},
        {form->Button2, "Button2", "&Software- 'Toolbox Deutsch'", 'S'},
        {form->Button3, "Button3", "Soft&ware- 'Toolbox English'", 'W'},
        {form->Button4, "Button4", "Inst. Anleitun&g", 'G'},
        {form->Button5, "Button5", "&Handbuch Deutsch", 'H'},
        {form->Button6, "Button6", "&Manual English", 'M'},
        {form->Button7, "Button7", "Manuale &Italiano", 'I'},
        {form->Button8, "Button8", "Manual &Castellano", 'C'},
        {form->Button9, "Button9", "Manual &Japanese", 'J'},
        {form->Button10, "Button10", "&Russian Manual", 'R'},
        {form->Button11, "Button11", "Manuel &Francais", 'F'},
        {form->Button12, "Button12", "Inst. Acrobat-Reader &deutsch", 'D'},
        {form->Button13, "Button13", "Inst.I&nstruction", 'N'},
        {form->Button14, "Button14", "Inst. Acrobat-Reader &english", 'E'},
        {form->Button15, "Button15", "&ONLINE-Deu", 'O'},
        {form->Button16, "Button16", "ON&LINE-Eng", 'L'},
    };
    for (const Case& c : cases) {
        ASSERT_NE(c.member, nullptr) << c.name;
        EXPECT_EQ(c.member, button(c.name)) << c.name;
        EXPECT_EQ(c.member->text().toStdString(), c.caption) << c.name;
        // mnemonic() reads the letter after '&' as Alt plus that letter, so "&Handbuch Deutsch"
        // gives Alt+H; "&deutsch" is expected to give Alt+D.
        EXPECT_EQ(QKeySequence::mnemonic(c.member->text()), QKeySequence(Qt::ALT | Qt::Key(c.key))) << c.name;
    }
    // Sixteen in all, so no extra button hides among the children.
    EXPECT_EQ(form->findChildren<QPushButton*>().size(), 16);
}

TEST_F(Form1Test, ButtonsStandInTheirPlaces)
{
    // The right-hand column from top to bottom; two buttons in a row share it.
    const std::vector<std::vector<QPushButton*>> column{
        {form->Button1},  {form->Button16, form->Button15}, {form->Button2}, {form->Button3},
        {form->Button4, form->Button13}, {form->Button5},   {form->Button6}, {form->Button11},
        {form->Button7},  {form->Button8},                  {form->Button9}, {form->Button10},
    };
    // The bottom of the previous row; each row's first button must start at or below it.
    int bottom = 0;
    for (const auto& row : column) {
        EXPECT_GE(row[0]->y(), bottom) << row[0]->objectName().toStdString();
        // Every row starts at Button1's left edge.
        EXPECT_EQ(row[0]->x(), form->Button1->x()) << row[0]->objectName().toStdString();
        // A pair shares one line: the second starts at or after the first's right edge and ends
        // where Button1 ends.
        if (row.size() == 2) {
            EXPECT_EQ(row[1]->y(), row[0]->y());
            EXPECT_GE(row[1]->x(), row[0]->geometry().right());
            EXPECT_EQ(row[1]->geometry().right(), form->Button1->geometry().right());
        }
        bottom = row[0]->geometry().bottom();
    }
    // The last row still fits inside the window.
    EXPECT_LE(bottom, form->height());
    // On the left: the picture, the contact lines, then the reader installers.
    for (QWidget* w : std::initializer_list<QWidget*>{form->Image1, form->Label1, form->Label2, form->Button12,
                                                       form->Button14})
        EXPECT_LT(w->geometry().right(), form->Button1->x()) << w->objectName().toStdString();
    // The left column is stacked from top to bottom, each widget below the one before it.
    EXPECT_LT(form->Image1->geometry().bottom(), form->Label1->y());
    EXPECT_LT(form->Label1->geometry().bottom(), form->Label2->y());
    EXPECT_LT(form->Label2->geometry().bottom(), form->Button12->y());
    EXPECT_LT(form->Button12->geometry().bottom(), form->Button14->y());
}

// Every start button, pressed: its row's file through the opener, the button
// disabled while the start runs and enabled again after. An installer's
// button on Linux: its box says it is for Windows, nothing starts.
TEST_F(Form1Test, EveryStartButtonOpensItsFile)
{
    for (const setup::LauncherRow& row : setup::launcherRows()) {
        // buttonOf() maps a row to its button, so a row without a button stops the test here.
        QPushButton* b = form->buttonOf(row);
        ASSERT_NE(b, nullptr) << row.button;
        // Cleared for each row so that the count of one refers to this button alone.
        starter.starts.clear();
        if (row.kind == setup::RowKind::Installer) {
            // Installer rows only show the Windows box; the box is cleared before and after so the
            // final check sees only document rows.
            host.clear();
            QTest::mouseClick(b, Qt::LeftButton);
            EXPECT_TRUE(starter.starts.empty()) << row.button;
            ASSERT_EQ(host.boxes().size(), 1u) << row.button;
            EXPECT_EQ(host.boxes()[0].text, setup::windowsInstallerText(row)) << row.button;
            EXPECT_TRUE(b->isEnabled()) << row.button;
            host.clear();
            continue;
        }
        // Stays nullopt unless the starter runs, so expecting false also proves that the start
        // happened during the click.
        std::optional<bool> enabledDuringStart;
        starter.onStart = [&](const setup::StartRequest&) { enabledDuringStart = b->isEnabled(); };
        QTest::mouseClick(b, Qt::LeftButton);
        const CdEntry& e = cdEntryOf(row.handler);
        ASSERT_EQ(starter.starts.size(), 1u) << row.button;
        EXPECT_EQ(starter.starts[0].argv, (std::vector<std::string>{"xdg-open", cdPath(e).string()})) << row.button;
        EXPECT_EQ(starter.starts[0].workingFolder, (cd / e.folder).string()) << row.button;
        // The button was disabled while the start ran.
        EXPECT_EQ(enabledDuringStart, false) << row.button;
        // After the click has returned, the button is enabled again.
        EXPECT_TRUE(b->isEnabled()) << row.button;
    }
    // No document row showed a box, because the installers' boxes were cleared each time.
    EXPECT_TRUE(host.boxes().empty());
}

TEST_F(Form1Test, FailedStartShowsTheRowsMessageAndEnablesTheButtonAgain)
{
    // The row of Button8 has its file in Pdf, so removing the folder makes its lookup fail.
    fs::remove_all(cd / "Pdf");
    QTest::mouseClick(form->Button8, Qt::LeftButton);
    ASSERT_EQ(host.boxes().size(), 1u);
    EXPECT_EQ(host.boxes()[0].caption, "Info");
    EXPECT_EQ(host.boxes()[0].text, setup::findRow("Button8Click")->failure);
    EXPECT_TRUE(starter.starts.empty());
    // The button is enabled again after a failure as well as after a success.
    EXPECT_TRUE(form->Button8->isEnabled());
}

TEST_F(Form1Test, UsbButtonShowsTheDriversNote)
{
    QTest::mouseClick(form->Button1, Qt::LeftButton);
    ASSERT_EQ(host.boxes().size(), 1u);
    EXPECT_EQ(host.boxes()[0].caption, "Info");
    EXPECT_EQ(host.boxes()[0].text, setup::kUsbInfoText);
    EXPECT_TRUE(starter.starts.empty());
}

TEST_F(Form1Test, AcceleratorPressesItsButton)
{
    // Keys reach the accelerators only while the window is shown and active.
    form->show();
    QApplication::setActiveWindow(form.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    // Alt+H is the accelerator of "&Handbuch Deutsch", which is Button5's row.
    QTest::keyClick(form.get(), Qt::Key_H, Qt::AltModifier);
    // The button shows itself pressed for a moment before it clicks.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !starter.starts.empty(); }, 5000));
    ASSERT_EQ(starter.starts.size(), 1u);
    EXPECT_EQ(starter.starts[0].argv.at(1), cdPath(cdEntryOf("Button5Click")).string());
}

// Activation of the window runs the reader check; without an application
// for PDF files the box asks for the reader, once.
TEST_F(Form1Test, ActivationChecksTheReader)
{
    // Each pass builds its own host, starter, launcher and form, so the second pass does not see
    // the first pass's check.
    for (bool reader : {true, false}) {
        platform::ScriptedHost h;
        RecordingStarter s;
        // With no answer from the query, the desktop check counts the reader as missing.
        if (!reader)
            s.queryAnswer = std::nullopt;
        setup::Launcher l(h, s, setup::ReaderCheck::Desktop);
        setup_ui::TForm1 f(l, [this] { return (cd / "quirnsetup").string(); });
        f.show();
        QApplication::setActiveWindow(&f);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&f));
        // Activation arrives through the event loop, so the test waits for the query before
        // checking.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !s.queries.empty(); }, 5000)) << reader;
        EXPECT_EQ(s.queries.size(), 1u);
        EXPECT_EQ(l.gLauncherFolder, cd.string() + "/");
        // captions() lists the boxes' captions in the order they were shown: none with a reader,
        // one "Info" without.
        EXPECT_EQ(h.captions(), reader ? std::vector<std::string>{} : std::vector<std::string>{"Info"}) << reader;
        if (!reader) {
            EXPECT_EQ(h.boxes()[0].text, setup::kReaderMissingText);
        }
    }
}

// The launcher's boxes as the user sees them: caption, the text with its
// accented letters, one OK button, no icon.
TEST(LauncherHost, BoxesHaveOneOkButtonNoIconAndTheirAccents)
{
    qtApp();
    setup_ui::LauncherHost host;
    std::vector<std::pair<QString, QString>> shown;
    // Sees each QMessageBox before it is shown, so the test can check its icon, buttons and text
    // format and record its title and text.
    host.beforeShow = [&](QMessageBox& box) {
        shown.emplace_back(box.windowTitle(), box.text());
        EXPECT_EQ(box.icon(), QMessageBox::NoIcon);
        EXPECT_EQ(box.standardButtons(), QMessageBox::Ok);
        EXPECT_EQ(box.textFormat(), Qt::PlainText);
        return true;
    };
    EXPECT_EQ(host.message("Info", setup::findRow("Button8")->failure), platform::MsgAnswer::Ok);
    EXPECT_EQ(host.message("Info", setup::findRow("Button5")->failure), platform::MsgAnswer::Ok);
    EXPECT_EQ(host.message("Info", setup::kReaderMissingText), platform::MsgAnswer::Ok);
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0].first, QStringLiteral("Info"));
    // The character comparisons prove that the UTF-8 texts were decoded into single characters (í,
    // ö, ü) and not kept as separate bytes.
    EXPECT_TRUE(shown[0].second.startsWith(QStringLiteral("Podr") + QChar(0xED) + QStringLiteral("a el ot")));
    EXPECT_TRUE(shown[1].second.contains(QChar(0xF6) + QStringLiteral("ffnen !")));
    EXPECT_TRUE(shown[2].second.contains(QStringLiteral("Handb") + QChar(0xFC) + QStringLiteral("cher")));
    EXPECT_TRUE(shown[2].second.contains(QStringLiteral("ben") + QChar(0xF6) + QStringLiteral("tigen")));
}

// The mutex lives in a runtime folder of this test's own.
class SingleInstance : public ::testing::Test, public WithQt {
protected:
    // The old value is saved so that TearDown can put it back, or unset the variable if it was not
    // set.
    void SetUp() override
    {
        const char* old = std::getenv("XDG_RUNTIME_DIR");
        saved = old ? std::optional<std::string>(old) : std::nullopt;
        ::setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1);
    }
    void TearDown() override
    {
        if (saved)
            ::setenv("XDG_RUNTIME_DIR", saved->c_str(), 1);
        else
            ::unsetenv("XDG_RUNTIME_DIR");
    }
    // Counts top-level windows that are TForm1, so a window left behind by the run would show up
    // here.
    static int topLevelForms()
    {
        int n = 0;
        for (QWidget* w : QApplication::topLevelWidgets())
            n += dynamic_cast<setup_ui::TForm1*>(w) != nullptr;
        return n;
    }

    TempDir dir;
    std::optional<std::string> saved;
    platform::ScriptedHost host;
    RecordingStarter starter;
};

TEST_F(SingleInstance, SecondCopyShowsItsBoxAndNoWindow)
{
    // The test creates the mutex itself first, so the run that follows is the second copy.
    auto result = platform::NamedMutex::Result::Failed;
    auto first = platform::NamedMutex::create("Quirnsetup_Mutex", result);
    ASSERT_EQ(result, platform::NamedMutex::Result::Created);
    bool started = false;
    // The second copy still returns 0, and its callback for the form never runs.
    EXPECT_EQ(setup_ui::runQuirnsetup(host, starter, [&](setup_ui::TForm1&) { started = true; }), 0);
    EXPECT_FALSE(started);
    EXPECT_EQ(topLevelForms(), 0);
    ASSERT_EQ(host.boxes().size(), 1u);
    // This box has the program's name as its caption, unlike the launcher's "Info" boxes.
    EXPECT_EQ(host.boxes()[0].caption, "Tavrix-Quirnsetup");
    EXPECT_EQ(host.boxes()[0].text,
              "Das Installer-Programm sollte nur einmal gestartet werden!\n\n"
              "The Installer-software should run only once at a time !");
    EXPECT_EQ(host.boxes()[0].icon, platform::MsgIcon::None);
    EXPECT_TRUE(starter.starts.empty());
    // Neither a start nor a reader query happens, so the second copy stops before any activation.
    EXPECT_TRUE(starter.queries.empty());
}

TEST_F(SingleInstance, FirstCopyHoldsTheMutexWhileItsWindowIsOpen)
{
    std::optional<platform::NamedMutex::Result> whileOpen;
    QString caption;
    // The callback runs while the first copy's form exists, so creating the mutex again reports
    // that it already exists.
    const int code = setup_ui::runQuirnsetup(host, starter, [&](setup_ui::TForm1& form) {
        caption = form.windowTitle();
        auto result = platform::NamedMutex::Result::Failed;
        auto other = platform::NamedMutex::create("Quirnsetup_Mutex", result);
        whileOpen = result;
        // The close is queued with a zero delay, so it waits until the event loop processes it and
        // runQuirnsetup then returns.
        QTimer::singleShot(0, &form, [&form] { form.close(); });
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(caption.toStdString(), "Tavrix-Quirnsetup   01' 2010 - V.2.0");
    EXPECT_EQ(whileOpen, platform::NamedMutex::Result::AlreadyExists);
    EXPECT_TRUE(host.boxes().empty());
    // Once it has ended, a new copy may start.
    auto result = platform::NamedMutex::Result::Failed;
    // After runQuirnsetup has returned, the name is free again and a new mutex is created.
    auto again = platform::NamedMutex::create("Quirnsetup_Mutex", result);
    EXPECT_EQ(result, platform::NamedMutex::Result::Created);
}

} // namespace
} // namespace tavrix::test
