// The chart window frmChart. Its content comes with the chart work; for now
// it is the window with its caption and size.
#pragma once

#include <QWidget>

namespace tavrix::windows {

class TfrmChart : public QWidget {
public:
    explicit TfrmChart(QWidget* parent = nullptr);
    // The main window, shown again when the chart window closes.
    void setMainWindow(QWidget* frmMain) { frmMain_ = frmMain; }
    // Caption "3-D Bargraph " and the data name of the last download.
    void setDataName(const QString& textFileName);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QWidget* frmMain_ = nullptr;
};

} // namespace tavrix::windows
