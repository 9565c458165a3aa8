// The connection-type window.
#include "windows/frm_info.h"

#include "windows/pictures.h"

#include <QCloseEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace tavrix::windows {

namespace {

// Plain text format keeps characters such as "<" from being read as rich text.
QLabel* line(const char* text, QWidget* parent)
{
    auto* l = new QLabel(QString::fromUtf8(text), parent);
    l->setFont(formFont(13, true));
    l->setTextFormat(Qt::PlainText);
    return l;
}

// The lines of one sentence sit together with zero spacing, while the blocks themselves keep the
// outer layout's spacing of 6.
void lines(QVBoxLayout* layout, std::initializer_list<const char*> texts, QWidget* parent)
{
    auto* block = new QVBoxLayout;
    block->setSpacing(0);
    for (const char* t : texts)
        block->addWidget(line(t, parent));
    layout->addLayout(block);
}

QGroupBox* group(const char* objectName, const char* title, QWidget* parent)
{
    auto* g = new QGroupBox(QString::fromUtf8(title), parent);
    g->setObjectName(QString::fromUtf8(objectName));
    g->setFont(formFont(13, true));
    return g;
}

// Both columns end in a button with the same caption. Only the object name and the connected slot
// differ.
QPushButton* chooseButton(const char* objectName, QWidget* parent)
{
    auto* b = new QPushButton(QStringLiteral("I choose this configuration"), parent);
    b->setObjectName(QString::fromUtf8(objectName));
    b->setFont(formFont(13, true));
    b->setMinimumHeight(32);
    return b;
}

} // namespace

// CustomizeWindowHint with only WindowTitleHint gives a title bar without close, minimise or
// maximise buttons. Together with closeEvent, this means only the two choose buttons leave the
// window.
TfrmInfo::TfrmInfo(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setObjectName(QStringLiteral("frmInfo"));
    setWindowTitle(QStringLiteral("Tavrix Ports and Drivers"));
    setFixedSize(842, 685);
    setFont(formFont(11));

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(12, 8, 12, 12);
    auto* heading = new QLabel(QStringLiteral("Please choose your type of Tavrix :"), this);
    heading->setFont(formFont(24, true));
    outer->addWidget(heading);

    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    // Stretch factor 1 gives the two columns all of the window's spare height.
    outer->addLayout(row, 1);

    // Left: the older devices with an RS-232 connector.
    QGroupBox* left = group("GroupBox1", "Former types with RS232 ports", this);
    auto* l = new QVBoxLayout(left);
    l->setSpacing(6);
    l->addWidget(line("Your device has a RS232 connector", left));
    auto* p1 = new Picture(QStringLiteral("Image1"),
                           [](QPainter& p, const QRectF& r) { drawDetector(p, r, Connector::Rs232); }, left, 2.4);
    p1->setFixedHeight(120);
    l->addWidget(p1);
    l->addWidget(line("You must not install a special driver !", left));
    auto* p2 = new Picture(QStringLiteral("Image2"), drawComMenu, left, 2.6);
    p2->setFixedHeight(100);
    l->addWidget(p2);
    lines(l, {"Just choose your COM-port within the ", "Tavrix ToolBox software like shown above."}, left);
    lines(l, {"Connect your Tavrix with the included ", "RS232 cable to the COM-port of your PC."}, left);
    auto* socketRow = new QHBoxLayout;
    auto* p3 = new Picture(QStringLiteral("Image3"), drawDb9Socket, left, 2.2);
    p3->setFixedSize(120, 56);
    socketRow->addWidget(p3);
    socketRow->addWidget(line("Your PCs connector looks like this ....", left), 1);
    l->addLayout(socketRow);
    // The stretch pushes the choose button to the bottom of its column, whatever height the texts
    // above take.
    l->addStretch(1);
    auto* rs232 = chooseButton("ButtonRS232", left);
    l->addWidget(rs232);
    // Both columns have stretch 1, so they share the row's width equally.
    row->addWidget(left, 1);

    // Right: the devices with a USB connector.
    QGroupBox* right = group("GroupBox2", "Devices with USB-port", this);
    auto* r = new QVBoxLayout(right);
    r->setSpacing(6);
    r->addWidget(line("Your Tavrix has an USB-connector", right));
    auto* p4 = new Picture(QStringLiteral("Image4"),
                           [](QPainter& p, const QRectF& rect) { drawDetector(p, rect, Connector::Usb); }, right, 2.4);
    p4->setFixedHeight(110);
    r->addWidget(p4);
    lines(r,
          {"You must first install the USB-drivers ", "from the CD delivered with the device !",
           "Just end the software now and connect the ", "Tavrix with the included cable",
           "to a free USB-port on your PC."},
          right);
    lines(r, {"The Windows-Installation assistant leads ", "you through USB-driver installation."}, right);
    lines(r, {"The Tavrix USB-drivers will be found", "on the CD in the subfolder \"USB\"."}, right);
    auto* p5 = new Picture(QStringLiteral("Image5"), drawUsbSocket, right, 3.0);
    p5->setFixedHeight(64);
    r->addWidget(p5);
    lines(r,
          {"If the Windows-Assistent frame will not appear", "after connecting the device to your PC ",
           "please delete the Tavrix USB-drivers", "using the software \"FTDIUNIN.EXE\" which you",
           "will find on the CD within the subfolder USB. "},
          right);
#ifndef _WIN32
    // Linux has no driver to install: the line of the driver boxes, in two
    // for the column's width.
    lines(r, {"On Linux: run quirn doctor in a terminal;", "it tells why the detector is not found."}, right);
#endif
    r->addStretch(1);
    auto* usb = chooseButton("ButtonUSB", right);
    r->addWidget(usb);
    row->addWidget(right, 1);

    connect(rs232, &QPushButton::clicked, this, [this] { ButtonRS232Click(); });
    connect(usb, &QPushButton::clicked, this, [this] { ButtonUSBClick(); });
}

void TfrmInfo::choose(bool usb)
{
    // With no state_ set, only the switch of windows happens. When it is set, the two flags are
    // always written as opposites.
    if (state_) {
        state_->gIsUSB = usb;
        state_->gIsRS232 = !usb;
    }
    // Hides rather than closes, because closeEvent refuses every close.
    hide();
    if (frmMain_)
        frmMain_->show();
}

void TfrmInfo::ButtonRS232Click() { choose(false); }
void TfrmInfo::ButtonUSBClick() { choose(true); }

void TfrmInfo::closeEvent(QCloseEvent* event)
{
    // Every close request, including the system's, is refused. The window stays until a
    // configuration is chosen.
    event->ignore();
}

} // namespace tavrix::windows
