// The text of a window's status line: always one line, whatever line breaks
// the status text holds (they show as blanks), cut with an ellipsis where it
// is wider than the line. The whole text is the tooltip.
#pragma once

#include <QLabel>
#include <QString>

namespace tavrix::desk_log {

class StatusLine : public QLabel {
public:
    explicit StatusLine(QWidget* parent = nullptr);

    void setStatus(const QString& text);
    // The whole text, as it was given.
    const QString& status() const { return status_; }

    // The text on one line: every line break a blank.
    static QString oneLine(const QString& text);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void elide();

    QString status_;
};

} // namespace tavrix::desk_log
