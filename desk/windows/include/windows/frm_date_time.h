// The date and time dialog frmDateTime: a day on the month calendar and a
// time of day in the picker, shown as the platform's date-time text in Edit1.
// "&Adjust" hands that text to the main window's StelleUhrDatum, which reads
// it back and sets the device clock.
#pragma once

#include "platform/clock.h"
#include "platform/host.h"

#include <QDate>
#include <QDateTime>
#include <QDialog>

#include <functional>

class QCalendarWidget;
class QDateTimeEdit;
class QLineEdit;

namespace tavrix::windows {

class TfrmDateTime : public QDialog {
public:
    // `clock` gives the computer's current moment; `host` shows the picker's
    // date-range message.
    TfrmDateTime(platform::Host& host, platform::Clock& clock, QWidget* parent = nullptr);

    // The main window's StelleUhrDatum with the computer-clock flag clear.
    std::function<void()> stelleUhrDatum;

    // The picker's range and its value before the first choice. The range
    // once ended on 31 December 2010, which refused every later date; it now
    // ends with the last year the device's two-digit year stands for
    // (00 to 79 are 2000 to 2079).
    static QDate earliestDate() { return QDate(1998, 1, 1); }
    static QDate latestDate() { return QDate(2079, 12, 31); }
    static QDateTime initialPickerValue() { return QDateTime(QDate(1998, 1, 1), QTime(16, 7, 27)); }

    // --- handlers ---
    void FormShow();
    void MonthCalendar1Click();
    void DateTimePicker1Change();
    void Button2Click();
    void Button1Click();

    // The hand-over text (Edit1).
    QString handOverText() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    // Sets the picker without its change handler running.
    void setPicker(const QDateTime& value);

    platform::Host& host_;
    platform::Clock& clock_;
    QCalendarWidget* calendar_ = nullptr;
    QDateTimeEdit* picker_ = nullptr;
    QLineEdit* edit1_ = nullptr;
};

} // namespace tavrix::windows
