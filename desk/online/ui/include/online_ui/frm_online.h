// The online window frmOnline. Its content (live values, protocol) comes with
// the online work; for now it is the window with its caption and size, and
// closing it brings the main window back.
#pragma once

#include <QWidget>

namespace tavrix::online_ui {

class TfrmOnline : public QWidget {
public:
    explicit TfrmOnline(QWidget* parent = nullptr);
    void setMainWindow(QWidget* frmMain) { frmMain_ = frmMain; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QWidget* frmMain_ = nullptr;
};

} // namespace tavrix::online_ui
