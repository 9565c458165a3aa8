// The Host of the Qt windows.
#include "desk_main/qt_host.h"

#include "forms/window_helpers.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLayout>
#include <QScreen>
#include <QStyle>
#include <QTimer>

#include <algorithm>
#include <chrono>

namespace tavrix::desk_main {

using platform::MsgAnswer;
using platform::MsgButtons;
using platform::MsgIcon;

namespace {

// A value outside the listed answers maps to Ok.
QMessageBox::StandardButton toQt(MsgAnswer a)
{
    switch (a) {
    case MsgAnswer::Ok: return QMessageBox::Ok;
    case MsgAnswer::Cancel: return QMessageBox::Cancel;
    case MsgAnswer::Yes: return QMessageBox::Yes;
    case MsgAnswer::No: return QMessageBox::No;
    case MsgAnswer::Retry: return QMessageBox::Retry;
    case MsgAnswer::Abort: return QMessageBox::Abort;
    case MsgAnswer::Ignore: return QMessageBox::Ignore;
    }
    return QMessageBox::Ok;
}

QMessageBox::Icon toQt(MsgIcon icon)
{
    switch (icon) {
    case MsgIcon::None: return QMessageBox::NoIcon;
    case MsgIcon::Information: return QMessageBox::Information;
    case MsgIcon::Warning: return QMessageBox::Warning;
    // Errors show Qt's Critical icon.
    case MsgIcon::Error: return QMessageBox::Critical;
    case MsgIcon::Question: return QMessageBox::Question;
    }
    return QMessageBox::NoIcon;
}

// The window manager writes a box's caption in its title font, often bold,
// between the window's icon and its minimise, maximise and close buttons.
// QMessageBox leaves only 50 pixels beside the caption in the normal font and
// cuts longer captions, so the box is made as wide as the caption in bold and
// those four pictures with the gaps around them, at most the screen's width.
void leaveRoomForCaption(QMessageBox& box)
{
    // Without a button box or a layout the box is left at Qt's width.
    auto* buttonBox = box.findChild<QDialogButtonBox*>();
    if (!buttonBox || !box.layout())
        return;
    QFont titleFont = QApplication::font("QMdiSubWindowTitleBar");
    titleFont.setBold(true);
    // With a 200-pixel bold caption and a 20-pixel title bar the box asks for 200 + 5 × 20 = 300
    // pixels; with 11-pixel margins on each side the buttons' row gets at least 278.
    const int picture = std::max(box.style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, &box), 16);
    int width = QFontMetrics(titleFont).horizontalAdvance(box.windowTitle()) + 5 * picture;
    if (const QScreen* screen = box.screen())
        width = std::min(width, screen->availableGeometry().width());
    const QMargins margins = box.layout()->contentsMargins();
    // The buttons' row spans the whole box.
    buttonBox->setMinimumWidth(width - margins.left() - margins.right());
}

} // namespace

void QtHost::build(QMessageBox& box, const platform::MessageBoxRequest& request)
{
    box.setWindowTitle(QString::fromStdString(request.caption));
    box.setTextFormat(Qt::PlainText);
    box.setText(QString::fromStdString(request.text));
    box.setIcon(toQt(request.icon));
    // Every answer of the request's button set becomes one Qt button.
    QMessageBox::StandardButtons buttons;
    for (MsgAnswer a : platform::buttonsOf(request.buttons))
        buttons |= toQt(a);
    box.setStandardButtons(buttons);
    box.setDefaultButton(toQt(platform::defaultAnswerOf(request)));
    // A box without a Cancel-like button is closed with its only button.
    if (request.buttons == MsgButtons::Ok)
        box.setEscapeButton(QMessageBox::Ok);
    else if (request.buttons == MsgButtons::YesNo)
        box.setEscapeButton(QMessageBox::No);
    leaveRoomForCaption(box);
}

MsgAnswer QtHost::answerOf(QMessageBox::StandardButton button)
{
    switch (button) {
    case QMessageBox::Ok: return MsgAnswer::Ok;
    case QMessageBox::Yes: return MsgAnswer::Yes;
    case QMessageBox::No: return MsgAnswer::No;
    case QMessageBox::Retry: return MsgAnswer::Retry;
    case QMessageBox::Abort: return MsgAnswer::Abort;
    case QMessageBox::Ignore: return MsgAnswer::Ignore;
    // Cancel, and any button without a mapping of its own, counts as Cancel.
    default: return MsgAnswer::Cancel;
    }
}

MsgAnswer QtHost::messageBox(const platform::MessageBoxRequest& request)
{
    QMessageBox box(QApplication::activeWindow());
    build(box, request);
    // When the hook gives an answer, the box is never shown and that answer is returned.
    if (beforeShow) {
        if (auto answer = beforeShow(box))
            return answerOf(*answer);
    }
    box.exec();
    auto* clicked = box.clickedButton();
    // A box closed without a click answers with its escape button, or with Cancel when it has
    // none.
    if (!clicked)
        return answerOf(box.escapeButton() ? box.standardButton(box.escapeButton()) : QMessageBox::Cancel);
    return answerOf(box.standardButton(clicked));
}

void QtHost::setStatus(const std::string& text)
{
    if (statusSink)
        statusSink(text);
}

void QtHost::beep()
{
    QApplication::beep();
}

void QtHost::processEvents()
{
    QCoreApplication::processEvents();
}

void QtHost::waitForEvent(platform::Clock& clock, platform::Clock::TimePoint latest)
{
    using namespace std::chrono;
    // With the deadline already past, nothing blocks and only the events already pending are
    // handled.
    const auto remaining = duration_cast<milliseconds>(latest - clock.now()).count();
    if (remaining > 0) {
        // One event, or the deadline's own timer, ends the wait.
        QTimer deadline;
        deadline.setSingleShot(true);
        // The timer is capped at 60000 ms, so with 150 s remaining one call returns after at most
        // 60 s, and the caller has to wait again.
        deadline.start(static_cast<int>(std::min<long long>(remaining, 60'000)));
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    // Also handles events that arrived while the wait above was ending, without blocking.
    QCoreApplication::processEvents();
}

void QtHost::waitBlocked(platform::Clock& clock, platform::Clock::Duration d)
{
    forms::waitBlocked(clock, d);
}

// "Tavrix Data Files|*.DAT|Tavrix Backup Files|*.QXD" becomes "Tavrix Data Files (*.DAT);;Tavrix
// Backup Files (*.QXD)"; a trailing name without patterns is dropped.
QString QtHost::qtFilter(const std::string& windowsFilter)
{
    const QStringList parts = QString::fromStdString(windowsFilter).split(QLatin1Char('|'));
    QStringList filters;
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        QString name = parts[i];
        // "*.a;*.b" becomes "*.a *.b", as Qt separates patterns with spaces.
        const QString patterns = QString(parts[i + 1]).replace(QLatin1Char(';'), QLatin1Char(' '));
        // A name that already has a bracket keeps its own pattern text.
        if (!name.contains(QLatin1Char('(')))
            name += QStringLiteral(" (") + patterns + QLatin1Char(')');
        filters << name;
    }
    return filters.join(QStringLiteral(";;"));
}

std::optional<std::string> QtHost::askFileName(const platform::FileDialogRequest& request)
{
    // The dialog opens in the current folder, which the previous accepted dialog set.
    QFileDialog dialog(QApplication::activeWindow(), QString::fromStdString(request.title), QDir::currentPath(),
                       qtFilter(request.filter));
    dialog.setAcceptMode(request.kind == platform::FileDialogRequest::Kind::Save ? QFileDialog::AcceptSave
                                                                                : QFileDialog::AcceptOpen);
    dialog.setFileMode(request.kind == platform::FileDialogRequest::Kind::Save ? QFileDialog::AnyFile
                                                                              : QFileDialog::ExistingFile);
    if (!request.defaultExtension.empty())
        dialog.setDefaultSuffix(QString::fromStdString(request.defaultExtension));
    if (!request.initialName.empty())
        dialog.selectFile(QString::fromStdString(request.initialName));
    // A cancelled dialog, or one with nothing selected, gives nullopt and leaves the current
    // folder unchanged.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    const QString chosen = dialog.selectedFiles().first();
    // The dialogs leave the current folder at the folder of the file chosen.
    QDir::setCurrent(QFileInfo(chosen).absolutePath());
    return chosen.toStdString();
}

} // namespace tavrix::desk_main
