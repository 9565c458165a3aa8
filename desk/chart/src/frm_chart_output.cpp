// The chart window's printing and saving.
#include "desk_chart/frm_chart.h"

#include "desk_log/print_text.h"

#include <QLabel>
#include <QPainter>
#include <QPrinter>

#include <memory>

namespace tavrix::desk_chart {

using platform::MsgIcon;

// One save menu entry's settings: the format handed to savePicture, the dialog's title, filter and
// default extension, and the three-letter extension given to defaultSaveName for the proposed
// name.
struct TfrmChart::SaveKind {
    chart::PictureFormat format;
    const char* title;
    const char* filter;
    const char* defaultExtension;
    const char* extension3;
};

// Runs the printer set-up callback only when both the shared printer and the callback exist; what
// the dialog answers is not looked at here.
void TfrmChart::setUpPrinter()
{
    if (printer_ && printerSetup)
        printerSetup(*printer_, this);
}

// Returns false if the print target is unusable or the painter cannot begin or end; savedAs is
// written only on success.
bool TfrmChart::print(bool chartOnly, QString& savedAs)
{
    // A fresh printer set up like the program's: a print that failed, or a
    // set-up dialog that was cancelled, leaves nothing behind for the next.
    QPrinter printer(QPrinter::HighResolution);
    // Without a shared printer the local one keeps the QPrinter defaults.
    if (printer_)
        desk_log::copyPrinterSetup(*printer_, printer);
    printer.setDocName(chartOnly ? QStringLiteral("Graph") : QStringLiteral("Page"));
    desk_log::DefaultPrintFile target(printer);
    if (!target.usable())
        return false;
    QPainter painter;
    if (!painter.begin(&printer))
        return false;
    // Both branches fit their picture into this page rectangle by scaling with the aspect ratio
    // kept: an 800 by 400 chart on a 4800 by 6800 page gets a 4800 by 2400 viewport at the page's
    // top left.
    const QRect page = painter.viewport();
    if (chartOnly) {
        // Drawn for the page at the printer's resolution: the chart's own
        // proportions and texts, scaled as vectors.
        const QRectF chartArea = Chart1->area();
        QSize size = chartArea.size().toSize();
        size.scale(page.size(), Qt::KeepAspectRatio);
        painter.setViewport(page.x(), page.y(), size.width(), size.height());
        // The window set to the chart's own rectangle lets paintChart draw in its usual
        // coordinates, while the viewport does the scaling.
        painter.setWindow(chartArea.toRect());
        Chart1->paintChart(painter, chartArea);
    } else {
        // The whole window is printed as a raster grab, so it scales as pixels, unlike the
        // chart-only branch.
        const QPixmap image = grab();
        QSize size = image.size();
        size.scale(page.size(), Qt::KeepAspectRatio);
        painter.setViewport(page.x(), page.y(), size.width(), size.height());
        painter.setWindow(image.rect());
        painter.drawPixmap(0, 0, image);
    }
    // A failed end returns before keep(), so the target is kept only for a completed print.
    if (!painter.end())
        return false;
    target.keep();
    savedAs = target.file();
    return true;
}

void TfrmChart::printClick(bool chartOnly)
{
    // Hidden before either print branch runs.
    Label4->hide();
    setUpPrinter();   // printing goes ahead whatever the answer
    QString savedAs;
    if (!print(chartOnly, savedAs)) {
        // One word serves both the status line and the error box.
        const std::string what = chartOnly ? "graph" : "page";
        status("Unable to print the " + what + " !");
        host_.message("Error", "Unable to print the " + what + " !", MsgIcon::Error);
        return;
    }
    if (chartOnly) {
        host_.message("Information", "Print Graph .... ");
        status("   Graph has been printed   ..." + desk_log::pagesSavedNote(savedAs));
    } else {
        host_.message("Information", "Print page .... ");
        status("     Page was printed ..." + desk_log::pagesSavedNote(savedAs));
    }
}

// Menu handler: the chart alone.
void TfrmChart::NurChart1Click()
{
    printClick(true);
}

// Menu handler: the whole window.
void TfrmChart::Formulargesamt1Click()
{
    printClick(false);
}

// Menu handler: only the printer set-up, with no print.
void TfrmChart::Druckereinrichten1Click()
{
    setUpPrinter();
}

// A cancelled file dialog leaves an information message and writes nothing; a failed write puts
// the name in the status line and shows the result's message in an error box.
void TfrmChart::save(const SaveKind& kind)
{
    const platform::FileDialogRequest request{platform::FileDialogRequest::Kind::Save, kind.title, kind.filter,
                                              kind.defaultExtension,
                                              chart::defaultSaveName(gTextFileName_, kind.extension3)};
    const std::optional<std::string> name = host_.askFileName(request);
    if (!name) {
        host_.message("Information", "Saving of Graph has been interrupted !\n", MsgIcon::Information);
        return;
    }
    // The chart as it is shown, at its size on the screen, on white.
    const platform::FileResult result =
        savePicture(*name, kind.format, Chart1->size(),
                    [this](QPainter& painter, const QRectF& area) { Chart1->paintChart(painter, area); });
    if (!result) {
        status("Unable to save the graph as file " + *name + " !");
        host_.message("Error", "Unable to save the graph as file :\n" + *name + "\n\n" + result.message(),
                      MsgIcon::Error);
        return;
    }
    status("    Save Graph as file  : " + *name);
}

void TfrmChart::ChartalsBitmapFile1Click()
{
    // The last field, the three-letter extension, feeds the proposed file name.
    save({chart::PictureFormat::Bmp, "Safe graph as 'Windows Bitmapped File' (.bmp)", "Bitmaps (*.bmp)|*.BMP", "*.bmp",
          "BMP"});
}

void TfrmChart::GanzeSeitealsMetaFile1Click()
{
    save({chart::PictureFormat::Wmf, "Save graph as 'Windows-Meta-File' (.wmf)", "Bitmaps (*.wmf)|*.WMF", "*.wmf",
          "WMF"});
}

void TfrmChart::ChartalsPngFile1Click()
{
    save({chart::PictureFormat::Png, "Save graph as 'Portable Network Graphics' (.png)", "Pictures (*.png)|*.PNG",
          "*.png", "PNG"});
}

void TfrmChart::ChartalsSvgFile1Click()
{
    save({chart::PictureFormat::Svg, "Save graph as 'Scalable Vector Graphics' (.svg)", "Pictures (*.svg)|*.SVG",
          "*.svg", "SVG"});
}

} // namespace tavrix::desk_chart
