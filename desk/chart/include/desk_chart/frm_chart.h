// The chart window frmChart: the intervals of the last evaluation as a time
// chart of rate, counts or dose, coloured by interval kind, with mouse and
// fine zoom, a 2-D and a 3-D view, two date formats, printing and saving as
// a picture. Created once at start, hidden when closed; its controls and
// state keep their values from one opening to the next.
// The controls and menus are in frm_chart.cpp, printing and saving in
// frm_chart_output.cpp.
#pragma once

#include "chart/chart_model.h"
#include "chart_render/chart_files.h"
#include "platform/host.h"
#include "desk_chart/chart_panel.h"

#include <QMainWindow>

#include <functional>
#include <string>

class QAction;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPrinter;
class QPushButton;
class QRadioButton;
class QTimer;

namespace tavrix::evaluation {
struct EvaluationState;
}
namespace tavrix::desk_log {
class StatusLine;
}

namespace tavrix::desk_chart {

class TfrmChart : public QMainWindow {
public:
    // `evaluation` holds the interval table drawn; `gTextFileName` is the
    // data name of the last download or loaded listing.
    TfrmChart(const evaluation::EvaluationState& evaluation, const std::string& gTextFileName,
              platform::Host& host, QWidget* parent = nullptr);
    ~TfrmChart() override;

    // The main window, shown again when the chart window closes.
    void setMainWindow(QWidget* frmMain) { frmMain_ = frmMain; }
    // The program's printer; every print is made on a fresh printer set up
    // like it. `printerSetup` is the printer set-up dialog for it.
    void setPrinter(QPrinter* printer) { printer_ = printer; }
    std::function<void(QPrinter&, QWidget* parent)> printerSetup;
    // Writes a picture file (chart::savePicture); tests put their own in place.
    std::function<platform::FileResult(const std::filesystem::path&, chart::PictureFormat, QSize,
                                       const std::function<void(QPainter&, const QRectF&)>&)>
        savePicture;

    // --- methods and handlers ---
    void ShowGrafik();
    void Zoom100();
    void FormShow();
    void FormActivate();
    void Label4Click();
    void Timer1Timer();
    void BitBtn1Click();
    void BitBtn2Click();
    void RadioButton1Click();
    void RadioButton2Click();
    void RadioButton3Click();
    void RadioButton4Click();
    void RadioButton5Click();
    void CheckBox1Click();
    void CheckBox2Click();
    void CheckBox4Click();
    void CheckBox3Click();
    void But_SchliessenClick();
    void NurChart1Click();
    void Formulargesamt1Click();
    void Druckereinrichten1Click();
    void ChartalsBitmapFile1Click();
    void GanzeSeitealsMetaFile1Click();
    void ChartalsPngFile1Click();
    void ChartalsSvgFile1Click();

    // --- state kept while the program runs ---
    bool gChartRate = true;
    bool gChartCounts = false;
    bool gChartDose = false;
    chart::FineZoom gFineZoom;   // gFineZoom and gFineZoomSteps
    bool gHintPhase = false;
    chart::ChartValue value() const;
    bool threeD() const { return threeD_; }
    // The chart title's second line and the left-axis title shown.
    const std::string& titleLine2() const { return titleLine2_; }
    const std::string& axisTitle() const { return axisTitle_; }
    // The status line's whole text.
    QString statusText() const;

    // --- controls ---
    ChartPanel* Chart1 = nullptr;
    QLabel* Label4 = nullptr;
    QTimer* Timer1 = nullptr;
    QGroupBox* GroupBox1 = nullptr;   // "Legend"
    QPlainTextEdit* Memo1 = nullptr;
    QGroupBox* GroupBox4 = nullptr;   // "Adjust Diagramm"
    QGroupBox* GroupBox7 = nullptr;   // "Date-Display-Format"
    QCheckBox* CheckBox3 = nullptr;
    QGroupBox* GroupBox5 = nullptr;   // "Fine-Zoom"
    QPushButton* BitBtn1 = nullptr;
    QPushButton* BitBtn2 = nullptr;
    QLabel* Label1 = nullptr;         // "into it"
    QLabel* Label2 = nullptr;         // "out of it"
    QLineEdit* Edit1 = nullptr;
    QLabel* Label3 = nullptr;         // "%"
    QPushButton* But_NoZoom = nullptr;
    QGroupBox* GroupBox2 = nullptr;   // "Display"
    QRadioButton* RadioButton1 = nullptr;
    QRadioButton* RadioButton2 = nullptr;
    QGroupBox* GroupBox3 = nullptr;   // "Values"
    QRadioButton* RadioButton3 = nullptr;
    QRadioButton* RadioButton4 = nullptr;
    QRadioButton* RadioButton5 = nullptr;
    QGroupBox* GroupBox6 = nullptr;   // "Show numerics on"
    QCheckBox* CheckBox1 = nullptr;
    QCheckBox* CheckBox2 = nullptr;
    QCheckBox* CheckBox4 = nullptr;
    QPushButton* But_Schliessen = nullptr;
    desk_log::StatusLine* StatusBar1 = nullptr;
    QMenu* Drucken1 = nullptr;
    QAction* NurChart1 = nullptr;
    QAction* Formulargesamt1 = nullptr;
    QAction* Druckereinrichten1 = nullptr;
    QMenu* Speichern1 = nullptr;
    QAction* GanzeSeitealsBitmapFile1 = nullptr;
    QAction* GanzeSeitealsMetaFile1 = nullptr;
    QAction* GanzeSeitealsPngFile1 = nullptr;
    QAction* GanzeSeitealsSvgFile1 = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct SaveKind;
    void buildControls();
    void buildLegend(QWidget* central);
    void buildAdjustGroup(QWidget* central);
    void buildStatusBar();
    void connectControls();
    void buildMenu();
    void valueClick(chart::ChartValue chosen, QRadioButton* own);
    void displayClick(bool threeD, QRadioButton* own, QRadioButton* other);
    bool& marksOf(chart::ChartValue v);
    void showFineZoom();
    void status(const std::string& text);
    void setUpPrinter();
    // `savedAs` receives the file the pages went to when they went to the
    // print-to-file default (a free name beside it, never a file replaced).
    bool print(bool chartOnly, QString& savedAs);
    void printClick(bool chartOnly);
    void save(const SaveKind& kind);

    const evaluation::EvaluationState& evaluation_;
    const std::string& gTextFileName_;
    platform::Host& host_;
    QWidget* frmMain_ = nullptr;
    QPrinter* printer_ = nullptr;
    bool threeD_ = true;
    bool marks_[3] = {true, true, true};
    std::string titleLine2_;
    std::string axisTitle_ = chart::kInitialAxisTitle;
};

} // namespace tavrix::desk_chart
