// The calculation log window frmLog. Its content (the log memo and its
// buttons) comes with the evaluation commands; for now it is the window with
// its caption and size.
#pragma once

#include <QWidget>

namespace tavrix::evaluation_ui {

class TfrmLog : public QWidget {
public:
    explicit TfrmLog(QWidget* parent = nullptr);
};

} // namespace tavrix::evaluation_ui
