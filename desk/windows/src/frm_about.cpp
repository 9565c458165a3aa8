// The information window.
#include "windows/frm_about.h"

#include "evaluation/outputs.h"
#include "windows/pictures.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

namespace tavrix::windows {

// For example, "SN: 0123-ABC" keeps "SN 0123ABC". The colon and hyphen are dropped.
std::string filterIdentity(const std::string& text)
{
    std::string out;
    for (char c : text) {
        // The count is checked before each character, so once 63 are kept the rest of the text is
        // not looked at.
        if (out.size() == 63)
            break;
        // Each byte is compared on its own, so the bytes of a multi-byte UTF-8 letter fall outside
        // every range and are dropped.
        const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
                          c == ' ';
        if (keep)
            out += c;
    }
    return out;
}

namespace {

bool defaultPrint(QWidget& window)
{
    // A printer of its own for every print: one that failed leaves nothing
    // behind for the next.
    QPrinter printer;
    QPrintDialog dialog(&printer, &window);
    dialog.exec();   // printing goes ahead whatever the answer
    QPainter painter;
    // If the printer cannot be started, nothing is drawn and the call reports failure.
    if (!painter.begin(&printer))
        return false;
    // The window is printed as its on-screen image.
    const QPixmap image = window.grab();
    const QRect page = painter.viewport();
    QSize size = image.size();
    // The image is scaled to fit the page and keeps its shape. For example, 378 by 546 on a 4800
    // by 6800 page becomes 4707 by 6800.
    size.scale(page.size(), Qt::KeepAspectRatio);
    // The viewport takes the scaled size at the page origin. The window is the image's own
    // rectangle, so image pixel coordinates map straight onto it.
    painter.setViewport(page.x(), page.y(), size.width(), size.height());
    painter.setWindow(image.rect());
    painter.drawPixmap(0, 0, image);
    // The result of end() is returned as whether the page was produced.
    return painter.end();
}

QLabel* named(const char* name, const QString& text, QWidget* parent)
{
    auto* l = new QLabel(text, parent);
    l->setObjectName(QString::fromUtf8(name));
    // Plain text keeps device and registry texts from being read as rich text.
    l->setTextFormat(Qt::PlainText);
    return l;
}

QLabel* value(const char* name, QWidget* parent)
{
    // Value labels start empty, and FormShow fills them in red.
    QLabel* l = named(name, QString(), parent);
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, Qt::red);
    l->setPalette(pal);
    return l;
}

// The company picture: logo and the program's names.
void drawCompanyInformation(QPainter& p, const QRectF& r)
{
    // The logo takes the top 58 percent of the picture, and each of the two text lines below it
    // takes 18 percent.
    const QRectF logo(r.left() + 8, r.top() + 6, r.width() - 16, r.height() * 0.58);
    drawLogo(p, logo);
    p.save();
    p.setPen(Qt::black);
    p.setFont(formFont(12, true));
    p.drawText(QRectF(r.left(), logo.bottom() + 4, r.width(), r.height() * 0.18), Qt::AlignCenter,
               QStringLiteral("Tavrix Toolbox  -  Quirndesk"));
    p.setFont(formFont(11));
    p.drawText(QRectF(r.left(), logo.bottom() + 4 + r.height() * 0.18, r.width(), r.height() * 0.18),
               Qt::AlignCenter, QStringLiteral("Software for the Tavrix radiation detector"));
    p.restore();
}

} // namespace

TfrmAbout::TfrmAbout(device::ProgramState& state, const std::string& gSerNr, platform::Host& host,
                     std::function<void()> getReg, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      printWindow(defaultPrint), state_(state), gSerNr_(gSerNr), host_(host), getReg_(std::move(getReg))
{
    setObjectName(QStringLiteral("frmAbout"));
    setWindowTitle(QStringLiteral("Information Window"));
    setFixedSize(378, 546);
    setFont(formFont(11));
    setModal(true);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(10, 8, 10, 10);
    outer->setSpacing(6);

    auto* company = new QGroupBox(QStringLiteral("Company Information"), this);
    company->setObjectName(QStringLiteral("GroupBox1"));
    auto* cl = new QVBoxLayout(company);
    auto* image = new Picture(QStringLiteral("Image1"), drawCompanyInformation, company);
    image->setFixedHeight(120);
    cl->addWidget(image);
    outer->addWidget(company);

    QLabel* version = named("Label1", QString::fromUtf8(evaluation::kVersionText), this);
    version->setFont(formFont(13, true, true));
    version->setAlignment(Qt::AlignCenter);
    outer->addWidget(version);

    auto* device = new QGroupBox(QStringLiteral("Following data was reported from your 'last.time-connected-device' :"),
                                 this);
    device->setObjectName(QStringLiteral("GroupBox2"));
    auto* dl = new QGridLayout(device);
    dl->setVerticalSpacing(3);
    dl->addWidget(named("Label5", QStringLiteral("Serial number of Tavrix :"), device), 0, 0);
    dl->addWidget(value("Label19", device), 0, 1);
    dl->addWidget(named("Label4", QStringLiteral("Microcode-Version of Tavrix :"), device), 1, 0);
    dl->addWidget(value("Label20", device), 1, 1);
    dl->addWidget(named("Label3", QStringLiteral("To renew the data please connect your device, read it out and set"), device),
                  2, 0, 1, 2);
    dl->addWidget(named("Label14", QStringLiteral("time and date within this  application."), device), 3, 0, 1, 2);
    dl->setColumnStretch(1, 1);
    outer->addWidget(device);

    auto* os = new QGroupBox(QStringLiteral("Operating-System (OS) Information :"), this);
    os->setObjectName(QStringLiteral("GroupBox3"));
    auto* ol = new QGridLayout(os);
    ol->setVerticalSpacing(3);
    // Each row holds the caption label's name, its text and the name of the value label that
    // FormShow fills.
    const char* captions[][3] = {{"Label6", "Platform-ID :", "Label15"},
                                 {"Label7", "OS-Version Number :", "Label16"},
                                 {"Label8", "Betr.System-Build :", "Label17"},
                                 {"Label9", "Betr.System-Revision :", "Label18"}};
    for (int i = 0; i < 4; ++i) {
        ol->addWidget(named(captions[i][0], QString::fromUtf8(captions[i][1]), os), i, 0);
        ol->addWidget(value(captions[i][2], os), i, 1);
    }
    ol->setColumnStretch(1, 1);
    outer->addWidget(os);
    outer->addStretch(1);

    auto* buttons = new QHBoxLayout;
    auto* print = new QPushButton(QStringLiteral("&Print"), this);
    print->setObjectName(QStringLiteral("Button2"));
    auto* close = new QPushButton(QStringLiteral("&Close"), this);
    close->setObjectName(QStringLiteral("Button1"));
    // As the default button, Close answers the Enter key.
    close->setDefault(true);
    buttons->addWidget(print);
    buttons->addStretch(1);
    buttons->addWidget(close);
    outer->addLayout(buttons);

    connect(print, &QPushButton::clicked, this, [this] { Button2Click(); });
    connect(close, &QPushButton::clicked, this, [this] { Button1Click(); });
}

void TfrmAbout::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // FormShow runs only when the program shows the window, not when the window system shows it
    // again, for example after a restore.
    if (!event->spontaneous())
        FormShow();
}

void TfrmAbout::FormShow()
{
    // The settings are reloaded first, so the labels show what is stored now.
    if (getReg_)
        getReg_();
    auto set = [this](const char* name, const std::string& text) {
        // The labels are found by the object names given in the constructor, so those names must
        // stay the same in both places.
        findChild<QLabel*>(QString::fromUtf8(name))->setText(QString::fromStdString(text));
    };
    set("Label19", filterIdentity(gSerNr_));
    set("Label20", filterIdentity(state_.gMicrocode));
    set("Label15", state_.gPlattformID);
    set("Label16", state_.oOSVersionNr);
    set("Label17", state_.oOSSystemBuild);
    set("Label18", state_.oOSSystemRevision);
    repaint();
}

void TfrmAbout::Button2Click()
{
    // An empty printWindow counts as not printed.
    const bool printed = printWindow && printWindow(*this);
    // The Print button is disabled after every attempt, whether or not it succeeds. Nothing here
    // enables it again.
    findChild<QPushButton*>(QStringLiteral("Button2"))->setEnabled(false);
    if (!printed) {
        host_.message("Print-Request", "Unable to print the information window !", platform::MsgIcon::Error);
        return;
    }
    host_.message("Print-Request", "Request to print has been executed, please close this window to continue ....");
}

void TfrmAbout::Button1Click()
{
    // accept() closes the modal dialog.
    accept();
}

} // namespace tavrix::windows
