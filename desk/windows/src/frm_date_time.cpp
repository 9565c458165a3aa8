// The date and time dialog.
#include "windows/frm_date_time.h"

#include "evaluation/datetime_text.h"
#include "forms/form_controls.h"
#include "windows/pictures.h"

#include <QCalendarWidget>
#include <QDateTimeEdit>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QSignalBlocker>

#include <chrono>
#include <ctime>

namespace tavrix::windows {
namespace {

using forms::group;

// Builds a std::tm from a Qt date and time, shifting to the C conventions: the year counts from
// 1900, the month and day of year from 0, and Qt's day of week (1 is Monday, 7 is Sunday) goes
// through % 7 so Sunday becomes 0. For example, 5 March 2024 gives tm_year 124 and tm_mon 2.
std::tm tmOf(const QDate& date, const QTime& time)
{
    std::tm t{};
    t.tm_year = date.year() - 1900;
    t.tm_mon = date.month() - 1;
    t.tm_mday = date.day();
    t.tm_hour = time.hour();
    t.tm_min = time.minute();
    t.tm_sec = time.second();
    t.tm_wday = date.dayOfWeek() % 7;
    t.tm_yday = date.dayOfYear() - 1;
    // -1 leaves the daylight-saving decision to the C library instead of asserting one.
    t.tm_isdst = -1;
    return t;
}

// Every text the edit box and the error boxes show goes through evaluation::dateTimeText, so the
// dialog writes dates in one form only.
QString textOf(const std::tm& t)
{
    return QString::fromStdString(evaluation::dateTimeText(t));
}

} // namespace

// host_ and clock_ are held by reference and must outlive the dialog. The calendar and the time
// picker feed one read-only result box, and the Adjust callback reads it from there.
TfrmDateTime::TfrmDateTime(platform::Host& host, platform::Clock& clock, QWidget* parent)
    : QDialog(parent), host_(host), clock_(clock)
{
    setObjectName(QStringLiteral("frmDateTime"));
    setWindowTitle(QStringLiteral("Time / Date"));
    setFixedSize(243, 373);
    setFont(formFont(11));
    setModal(true);

    QGroupBox* day = group("GroupBox1", "Day-Month-Year", this, 6, 4, 231, 208);
    calendar_ = new QCalendarWidget(day);
    calendar_->setObjectName(QStringLiteral("MonthCalendar1"));
    calendar_->setGeometry(6, 18, 219, 184);
    calendar_->setVerticalHeaderFormat(QCalendarWidget::ISOWeekNumbers);
    calendar_->setGridVisible(false);
    calendar_->setFont(formFont(10));

    QGroupBox* time = group("GroupBox2", "Time", this, 6, 216, 231, 54);
    picker_ = new QDateTimeEdit(time);
    picker_->setObjectName(QStringLiteral("DateTimePicker1"));
    picker_->setGeometry(10, 20, 110, 24);
    picker_->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    // The picker refuses dates outside earliestDate() to latestDate(), so MonthCalendar1Click
    // checks the same bounds before it sets the picker.
    picker_->setDateTimeRange(QDateTime(earliestDate(), QTime(0, 0)),
                              QDateTime(latestDate(), QTime(23, 59, 59, 999)));
    picker_->setDateTime(initialPickerValue());

    QGroupBox* use = group("GroupBox3", "... use this data...", this, 6, 274, 231, 92);
    edit1_ = new QLineEdit(use);
    edit1_->setObjectName(QStringLiteral("Edit1"));
    edit1_->setGeometry(10, 20, 211, 24);
    // The box is written only by FormShow and MonthCalendar1Click; handOverText returns whatever
    // it holds.
    edit1_->setReadOnly(true);
    auto* adjust = new QPushButton(QStringLiteral("&Adjust"), use);
    adjust->setObjectName(QStringLiteral("Button2"));
    adjust->setGeometry(10, 54, 100, 28);
    auto* close = new QPushButton(QStringLiteral("&Close"), use);
    close->setObjectName(QStringLiteral("Button1"));
    close->setGeometry(121, 54, 100, 28);
    // Without this, a focused button in a QDialog becomes the default, and Enter in the calendar
    // or the picker would press Adjust or Close.
    adjust->setAutoDefault(false);
    close->setAutoDefault(false);

    // A calendar click and any change of the picker both end in MonthCalendar1Click, which joins
    // the calendar's date with the picker's time.
    connect(calendar_, &QCalendarWidget::clicked, this, [this] { MonthCalendar1Click(); });
    connect(picker_, &QDateTimeEdit::dateTimeChanged, this, [this] { DateTimePicker1Change(); });
    connect(adjust, &QPushButton::clicked, this, [this] { Button2Click(); });
    connect(close, &QPushButton::clicked, this, [this] { Button1Click(); });
}

void TfrmDateTime::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Spontaneous show events come from the window system, for example when the dialog is restored
    // after being minimised. Only a show started by the program resets the calendar and the box,
    // so the user's choice survives a restore.
    if (!event->spontaneous())
        FormShow();
}

void TfrmDateTime::setPicker(const QDateTime& value)
{
    // Without the blocker, setDateTime would emit dateTimeChanged, which runs
    // DateTimePicker1Change, then MonthCalendar1Click, then setPicker again, over and over.
    const QSignalBlocker quiet(picker_);
    picker_->setDateTime(value);
}

void TfrmDateTime::FormShow()
{
    // The calendar and the edit box show the moment of the opening; the
    // picker keeps its time of day.
    const std::time_t now = std::chrono::system_clock::to_time_t(clock_.wallNow());
    // localtime_r fills `local` with the clock's moment in local time. The month and year below
    // are converted back to Qt's 1-based forms.
    std::tm local{};
    ::localtime_r(&now, &local);
    const QDate today(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
    calendar_->setSelectedDate(today);
    // Moves the visible month to today as well, in case the calendar was paged to another month on
    // an earlier opening.
    calendar_->setCurrentPage(today.year(), today.month());
    edit1_->setText(textOf(local));
}

void TfrmDateTime::MonthCalendar1Click()
{
    // The calendar's date through its text form.
    const QDate clicked = calendar_->selectedDate();
    // Round-trips the clicked date through its text form. If the text cannot be parsed, nothing
    // changes.
    const auto date = evaluation::parseDateTimeText(evaluation::dateTimeText(tmOf(clicked, QTime(0, 0))));
    if (!date)
        return;
    int year = date->tm_year + 1900;
    // A locale that writes two digits of the year gets it back in the C
    // library's century; read it as the device does: 00 to 79 are 2000 to
    // 2079, 80 to 99 are 1980 to 1999.
    if (year != clicked.year() && (year - clicked.year()) % 100 == 0) {
        // Worked example: the calendar gives 2024, the locale writes "24", and the parse returns
        // 1924. The difference is -100, twoDigits is 24, and 24 < 80 gives 2024. Adding 100 before
        // the second % keeps twoDigits from 0 to 99 even when the year is negative.
        const int twoDigits = (year % 100 + 100) % 100;
        year = (twoDigits < 80 ? 2000 : 1900) + twoDigits;
    }
    const QDate day(year, date->tm_mon + 1, date->tm_mday);
    // The picker keeps its time of day and refuses a date outside its range.
    if (day < earliestDate()) {
        // The bound is shown in the same text form as the box, at midnight.
        host_.message("Error", "Date is less than minimum of " + evaluation::dateTimeText(tmOf(earliestDate(), QTime(0, 0))),
                      platform::MsgIcon::Error);
        return;
    }
    if (day > latestDate()) {
        host_.message("Error", "Date exceeds maximum of " + evaluation::dateTimeText(tmOf(latestDate(), QTime(0, 0))),
                      platform::MsgIcon::Error);
        return;
    }
    const QTime time = picker_->time();
    setPicker(QDateTime(day, time));
    edit1_->setText(textOf(tmOf(day, time)));
}

void TfrmDateTime::DateTimePicker1Change()
{
    // A new time of day runs the calendar path again, so the box shows the selected date with the
    // new time. setPicker blocks the signal, so this does not recurse.
    MonthCalendar1Click();
}

void TfrmDateTime::Button2Click()
{
    // The callback runs before the dialog closes; if none is set, Adjust only closes the dialog.
    if (stelleUhrDatum)
        stelleUhrDatum();
    close();
}

void TfrmDateTime::Button1Click()
{
    close();
}

QString TfrmDateTime::handOverText() const
{
    return edit1_->text();
}

} // namespace tavrix::windows
