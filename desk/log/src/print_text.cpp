// Printing of the report and the log.
#include "desk_log/print_text.h"

#include <QAbstractTextDocumentLayout>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QPrinter>
#include <QTextDocument>
#include <QTextOption>

#include <algorithm>

namespace tavrix::desk_log {
namespace {

// The print font's size in points, used unless the text is too wide for the page.
constexpr double kPointSize = 9.0;
// The floor for shrinking: lines still wider than the page at this size are cut at its right edge,
// since wrapping is off.
constexpr double kSmallestPointSize = 5.0;

} // namespace

void copyPrinterSetup(const QPrinter& from, QPrinter& to)
{
    // An output file name decides the format by its suffix, and no name at
    // all means the native format: the name first, the format after it.
    if (!from.outputFileName().isEmpty())
        to.setOutputFileName(from.outputFileName());
    to.setOutputFormat(from.outputFormat());
    // Only native output goes to a named printer; for PDF the output file name is the target.
    if (from.outputFormat() == QPrinter::NativeFormat)
        to.setPrinterName(from.printerName());
    to.setPageLayout(from.pageLayout());
    to.setFullPage(from.fullPage());
    to.setCopyCount(from.copyCount());
    to.setCollateCopies(from.collateCopies());
    to.setColorMode(from.colorMode());
    to.setDuplex(from.duplex());
    to.setPageOrder(from.pageOrder());
}

// Acts only on PDF output to a file named kDefaultPrintFile: it reserves the first free name among
// print.pdf, print-1.pdf, print-2.pdf and so on in that folder, and points the printer at it.
DefaultPrintFile::DefaultPrintFile(QPrinter& printer)
{
    const QFileInfo chosen(printer.outputFileName());
    if (printer.outputFormat() != QPrinter::PdfFormat || chosen.fileName() != QLatin1String(kDefaultPrintFile))
        return;
    applies_ = true;
    const QDir folder = chosen.absoluteDir();
    constexpr int kMostNames = 10000;
    // If all 10000 names exist, file_ stays empty and the printer keeps the name it was given.
    for (int n = 0; n < kMostNames; ++n) {
        const QString name = n == 0 ? QStringLiteral("print.pdf") : QStringLiteral("print-%1.pdf").arg(n);
        const QString path = folder.filePath(name);
        QFile file(path);
        // Created here or not at all: a name another print took meanwhile is passed by.
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            file.close();
            file_ = path;
            printer.setOutputFileName(file_);
            return;
        }
        // Nothing lies at the path, not even a dangling link, so the open failed because of the
        // folder and no further name can succeed.
        const QFileInfo there(path);
        if (!there.exists() && !there.isSymLink())
            return;   // not for want of a free name: the folder will take none
    }
}

DefaultPrintFile::~DefaultPrintFile()
{
    // The reserved empty file is removed unless keep() was called, so a print that fails or stops
    // midway leaves nothing behind.
    if (!file_.isEmpty() && !kept_)
        QFile::remove(file_);
}

std::string pagesSavedNote(const QString& savedAs)
{
    // Empty for no file, so callers can append the result as it is; "/tmp/print-2.pdf" gives "
    // Pages saved as /tmp/print-2.pdf".
    return savedAs.isEmpty() ? std::string() : " Pages saved as " + savedAs.toStdString();
}

QFont printFont()
{
    QFont f;
    f.setFamilies({QStringLiteral("DejaVu Sans Mono"), QStringLiteral("Liberation Mono"),
                   QStringLiteral("Courier New")});
    f.setStyleHint(QFont::Monospace);
    f.setFixedPitch(true);
    f.setPointSizeF(kPointSize);
    return f;
}

bool printPlainText(const QString& text, const QPrinter& setup, const QString& docName, QString* savedAs)
{
    // The set-up is copied onto a fresh high-resolution printer, so the caller's printer is left
    // untouched.
    QPrinter printer(QPrinter::HighResolution);
    copyPrinterSetup(setup, printer);
    printer.setDocName(docName);
    DefaultPrintFile target(printer);
    if (!target.usable())
        return false;
    QPainter painter;
    if (!painter.begin(&printer))
        return false;

    // Laid out for the printer's resolution, one line per text line.
    QTextDocument document;
    // With the printer as paint device, the font metrics and the layout match the printer's
    // resolution.
    document.documentLayout()->setPaintDevice(&printer);
    QTextOption option = document.defaultTextOption();
    option.setWrapMode(QTextOption::NoWrap);
    document.setDefaultTextOption(option);
    QFont font = printFont();
    document.setDefaultFont(font);
    document.setPlainText(text);
    const QSizeF page = printer.pageRect(QPrinter::DevicePixel).size();
    const double widest = document.idealWidth();
    if (widest > page.width()) {
        // The size shrinks in proportion to the widest line: page width 4000 and widest 5000 give
        // 9 × 4000 / 5000 = 7.2 pt; widest 10000 would give 3.6, held at 5.
        font.setPointSizeF(std::max(kSmallestPointSize, kPointSize * page.width() / widest));
        document.setDefaultFont(font);
    }
    // Set after the final font, so that pageCount counts the pages of the final layout.
    document.setPageSize(page);

    const int pages = document.pageCount();
    for (int i = 0; i < pages; ++i) {
        // A new sheet comes before every page but the first; if one fails, the painter is ended
        // and the reserved file is removed by target's destructor.
        if (i > 0 && !printer.newPage()) {
            painter.end();
            return false;
        }
        painter.save();
        // Page i's slice of the document is moved to the top of the sheet: with page height 6000,
        // page 2 draws document y 12000 to 18000 at y 0.
        painter.translate(0, -i * page.height());
        document.drawContents(&painter, QRectF(QPointF(0, i * page.height()), page));
        painter.restore();
    }
    if (!painter.end())
        return false;
    // The file is kept only after the painter has ended without error.
    target.keep();
    if (savedAs)
        *savedAs = target.file();
    return true;
}

} // namespace tavrix::desk_log
