// Quirnsetup's window Form1: a picture and the maker's contact lines on the
// left with the two reader installers below them, and a column of buttons on
// the right for the USB note, the online manuals, Quirndesk's installers, the
// installation notes and the device manual in seven languages.
#pragma once

#include "setup/launcher.h"

#include <QLabel>
#include <QPushButton>
#include <QWidget>

#include <functional>
#include <string>

namespace tavrix::setup_ui {

class TForm1 : public QWidget {
public:
    // `programPath` gives the CD folder at every activation (by default the
    // program's own file).
    TForm1(setup::Launcher& launcher, std::function<std::string()> programPath = setup::ownProgramPath,
           QWidget* parent = nullptr);

    setup::Launcher& launcher() { return launcher_; }
    // The button of a row of the table.
    QPushButton* buttonOf(const setup::LauncherRow& row) const;

    // Activation: the CD folder and the reader check (see Launcher).
    void FormActivate();
    void Button1Click();
    void Button2Click();
    void Button3Click();
    void Button4Click();
    void Button5Click();
    void Button6Click();
    void Button7Click();
    void Button8Click();
    void Button9Click();
    void Button10Click();
    void Button11Click();
    void Button12Click();
    void Button13Click();
    void Button14Click();
    void Button15Click();
    void Button16Click();

    QLabel* Image1;
    QLabel* Label1;
    QLabel* Label2;
    QPushButton* Button1;
    QPushButton* Button2;
    QPushButton* Button3;
    QPushButton* Button4;
    QPushButton* Button5;
    QPushButton* Button6;
    QPushButton* Button7;
    QPushButton* Button8;
    QPushButton* Button9;
    QPushButton* Button10;
    QPushButton* Button11;
    QPushButton* Button12;
    QPushButton* Button13;
    QPushButton* Button14;
    QPushButton* Button15;
    QPushButton* Button16;

protected:
    bool event(QEvent* e) override;

private:
    // A start button: disabled while its row starts, enabled again after.
    void startRow(QPushButton* button, const char* handler);

    setup::Launcher& launcher_;
    std::function<std::string()> programPath_;
};

// The picture on the left of the window: a compact disc with the detector's
// name, drawn for the size given.
QPixmap launcherPicture(QSize size);

} // namespace tavrix::setup_ui
