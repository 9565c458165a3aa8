// The chart window frmChart and the date and time dialog frmDateTime. Their
// content comes with the chart and the date-and-time work; for now they are
// the windows with their captions and sizes.
#pragma once

#include <QDialog>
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

class TfrmDateTime : public QDialog {
public:
    explicit TfrmDateTime(QWidget* parent = nullptr);
};

} // namespace tavrix::windows
