// The information window and its filter.
#include "platform/scripted_host.h"
#include "qt_support.h"
#include "windows/frm_about.h"
#include "windows/frm_info.h"

#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace tavrix::test {
namespace {

// Members are built in declaration order, so `state`, `serNr`, `host`, `reloads` and the stored
// strings all exist before `about` is built with references to them and a callback that uses them;
// `about` must stay the last member.
class AboutTest : public WithQt, public ::testing::Test {
protected:
    // Finds the QLabel child whose object name is `label` and returns its text as shown now.
    QString shown(const char* label) { return about.findChild<QLabel*>(label)->text(); }

    device::ProgramState state;
    std::string serNr;
    platform::ScriptedHost host;
    // Counts calls of the reload callback given to the window, one per reload it asks for.
    int reloads = 0;
    // "GetReg": what the store holds comes into the program state.
    std::string storedSerNr, storedMicrocode;
    // The reload callback copies `storedSerNr` into `serNr` and `storedMicrocode` into
    // `state.gMicrocode`. A test therefore sets the stored strings first, and the window picks
    // them up only when it reloads.
    windows::TfrmAbout about{state, serNr, host, [this] {
                                 ++reloads;
                                 serNr = storedSerNr;
                                 state.gMicrocode = storedMicrocode;
                             }};
};

TEST_F(AboutTest, ShowsTheStoredIdentityFiltered)
{
    // Each pair is a stored text and what the label must show. Trailing line breaks are dropped,
    // characters outside what the filter keeps are removed ("!?-+*#" leaves an empty label), both
    // bytes of the UTF-8 "ä" go ("Gert 1"), and 70 letters are cut to 63.
    const std::pair<std::string, std::string> cases[] = {
        {"QX0815\n", "QX0815"},
        {"V 2.1\r", "V 2.1"},
        {"!?-+*#", ""},
        {"Ger\xC3\xA4t 1", "Gert 1"},
        {std::string(70, 'A') + "\n", std::string(63, 'A')},
    };
    for (const auto& [stored, expected] : cases) {
        storedSerNr = stored;
        storedMicrocode = stored;
        about.FormShow();
        // Serial number and microcode are given the same stored text, so both labels must show the
        // same filtered result.
        EXPECT_EQ(shown("Label19").toStdString(), expected) << stored;
        EXPECT_EQ(shown("Label20").toStdString(), expected) << stored;
    }
    EXPECT_EQ(reloads, 5);
}

TEST_F(AboutTest, ShowsTheSystemDescriptionUnchanged)
{
    // These four fields go to Label15 to Label18 as they are; unlike the identity labels, nothing
    // is filtered or cut.
    state.gPlattformID = "Linux";
    state.oOSVersionNr = "6.1";
    state.oOSSystemBuild = "6.1.0-18-amd64";
    state.oOSSystemRevision = "Kein Servicepack installiert";
    // Opening the window through show() runs the same reload as FormShow, so the count is exactly
    // one.
    about.show();   // the opening reloads and shows
    EXPECT_EQ(reloads, 1);
    EXPECT_EQ(shown("Label15"), "Linux");
    EXPECT_EQ(shown("Label16"), "6.1");
    EXPECT_EQ(shown("Label17"), "6.1.0-18-amd64");
    EXPECT_EQ(shown("Label18"), "Kein Servicepack installiert");
    EXPECT_EQ(shown("Label1"), "Version 3.30  Rev. K5     November  2008");
    EXPECT_EQ(about.windowTitle(), "Information Window");
    about.hide();
}

TEST_F(AboutTest, PrintingOnceDisablesPrint)
{
    int printed = 0;
    // Stands in for the printer: it counts calls and reports success, so nothing reaches a real
    // print system.
    about.printWindow = [&](QWidget&) { return ++printed > 0; };
    auto* print = about.findChild<QPushButton*>("Button2");
    // One click prints once, disables the button and shows one information box through the
    // scripted host.
    QTest::mouseClick(print, Qt::LeftButton);
    EXPECT_EQ(printed, 1);
    EXPECT_FALSE(print->isEnabled());
    ASSERT_EQ(host.boxes().size(), 1u);
    EXPECT_EQ(host.boxes()[0].caption, "Print-Request");
    EXPECT_EQ(host.boxes()[0].text, "Request to print has been executed, please close this window to continue ....");

    // Closing with Button1 hides the window, but reopening it leaves Print disabled: the window
    // keeps that state between showings.
    about.show();
    about.findChild<QPushButton*>("Button1")->click();
    EXPECT_FALSE(about.isVisible());
    about.show();
    EXPECT_FALSE(print->isEnabled());
    about.hide();
}

TEST_F(AboutTest, AFailedPrintIsNotCalledExecuted)
{
    // A print that reports failure gets the error box, not the "executed" text.
    about.printWindow = [](QWidget&) { return false; };
    about.findChild<QPushButton*>("Button2")->click();
    ASSERT_EQ(host.boxes().size(), 1u);
    EXPECT_EQ(host.boxes()[0].caption, "Print-Request");
    EXPECT_EQ(host.boxes()[0].text, "Unable to print the information window !");
    EXPECT_EQ(host.boxes()[0].icon, platform::MsgIcon::Error);
}

// The order true, false, true checks that a later choice replaces the earlier one and leaves
// exactly one of gIsUSB and gIsRS232 set.
TEST(ConnectionWindow, EachButtonSetsExactlyOneKind)
{
    qtApp();
    device::ProgramState state;
    windows::TfrmInfo info;
    QWidget main;
    info.setMainWindow(&main, state);
    for (bool usb : {true, false, true}) {
        info.show();
        QTest::mouseClick(info.findChild<QPushButton*>(usb ? "ButtonUSB" : "ButtonRS232"), Qt::LeftButton);
        EXPECT_EQ(state.gIsUSB, usb);
        EXPECT_EQ(state.gIsRS232, !usb);
        EXPECT_FALSE(info.isVisible());
        EXPECT_TRUE(main.isVisible());
        // Hiding the main window again keeps the next pass's visibility check meaningful.
        main.hide();
    }
    // Closing it any other way does nothing.
    info.show();
    // The window ignores a plain close; only the two buttons take it away.
    info.close();
    EXPECT_TRUE(info.isVisible());
    EXPECT_EQ(info.findChild<QPushButton*>("ButtonRS232")->text(), "I choose this configuration");
}

// Every line of both groups, in their order, blanks included.
TEST(ConnectionWindow, TextsOfBothKinds)
{
    qtApp();
    windows::TfrmInfo info;
    // Collects a group's label texts in the order findChildren returns them, which the checks
    // below take as the on-screen order.
    auto texts = [&](const char* group) {
        std::vector<std::string> out;
        for (QLabel* l : info.findChild<QWidget*>(group)->findChildren<QLabel*>())
            out.push_back(l->text().toStdString());
        return out;
    };
    EXPECT_EQ(info.findChild<QGroupBox*>("GroupBox1")->title(), "Former types with RS232 ports");
    EXPECT_EQ(info.findChild<QGroupBox*>("GroupBox2")->title(), "Devices with USB-port");
    EXPECT_EQ(texts("GroupBox1"),
              (std::vector<std::string>{"Your device has a RS232 connector", "You must not install a special driver !",
                                        "Just choose your COM-port within the ",
                                        "Tavrix ToolBox software like shown above.",
                                        "Connect your Tavrix with the included ",
                                        "RS232 cable to the COM-port of your PC.",
                                        "Your PCs connector looks like this ...."}));
    // Trailing spaces are part of the expected lines and must match exactly.
    std::vector<std::string> usbLines{"Your Tavrix has an USB-connector", "You must first install the USB-drivers ",
                                      "from the CD delivered with the device !",
                                      "Just end the software now and connect the ", "Tavrix with the included cable",
                                      "to a free USB-port on your PC.", "The Windows-Installation assistant leads ",
                                      "you through USB-driver installation.", "The Tavrix USB-drivers will be found",
                                      "on the CD in the subfolder \"USB\".",
                                      "If the Windows-Assistent frame will not appear",
                                      "after connecting the device to your PC ", "please delete the Tavrix USB-drivers",
                                      "using the software \"FTDIUNIN.EXE\" which you",
                                      "will find on the CD within the subfolder USB. "};
#ifndef _WIN32
    // The driver boxes' Linux line, in two for the column.
    usbLines.push_back("On Linux: run quirn doctor in a terminal;");
    usbLines.push_back("it tells why the detector is not found.");
#endif
    // Off Windows the two Linux lines close the USB group, so the expected list depends on the
    // platform the test is built for.
    EXPECT_EQ(texts("GroupBox2"), usbLines);
    for (const char* button : {"ButtonRS232", "ButtonUSB"})
        EXPECT_EQ(info.findChild<QPushButton*>(button)->text(), "I choose this configuration") << button;
    // Only labels sitting directly on the window count, so the group boxes' lines are left out and
    // the single heading remains.
    const auto headings = info.findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_EQ(headings.size(), 1);
    EXPECT_EQ(headings[0]->text(), "Please choose your type of Tavrix :");
    // The heading's font is set in pixels, 24 of them, and bold.
    EXPECT_EQ(headings[0]->font().pixelSize(), 24);
    EXPECT_TRUE(headings[0]->font().bold());
}

} // namespace
} // namespace tavrix::test
