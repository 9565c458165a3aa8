// The text of a window's status line.
#include "desk_log/status_line.h"

#include <QFontMetrics>
#include <QResizeEvent>

namespace tavrix::desk_log {

StatusLine::StatusLine(QWidget* parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    // A long text is cut, it does not widen the window.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    setMinimumWidth(0);
}

QString StatusLine::oneLine(const QString& text)
{
    QString line = text;
    line.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    line.replace(QLatin1Char('\r'), QLatin1Char(' '));
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return line;
}

void StatusLine::setStatus(const QString& text)
{
    status_ = text;
    setToolTip(text);
    elide();
}

void StatusLine::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    elide();
}

void StatusLine::elide()
{
    const QString line = oneLine(status_);
    const int room = contentsRect().width();
    setText(room > 0 ? fontMetrics().elidedText(line, Qt::ElideRight, room) : line);
}

} // namespace tavrix::desk_log
