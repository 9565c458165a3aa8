// Printing of the report and the log: plain text in a fixed-pitch font, so
// that their columns stay aligned on paper.
#pragma once

#include <QFont>
#include <QString>

#include <string>

class QPrinter;

namespace tavrix::desk_log {

// The font of printed texts; shrunk on the page when the widest line would
// not fit.
QFont printFont();

// Sets `to` up like `from`: printer or output file, page, copies, colour,
// duplex and page order. Every print is made on a printer of its own set up
// so: a print that fails leaves nothing behind that spoils the next one.
void copyPrinterSetup(const QPrinter& from, QPrinter& to);

// The printer set-up dialog's print-to-file default. The printer keeps it
// after a cancelled dialog, so a print there never replaces a file: it takes
// the first free name of print.pdf, print-1.pdf, print-2.pdf, ... in the same
// folder, by creating the file, so that two prints never take the same one.
inline constexpr const char* kDefaultPrintFile = "print.pdf";

class DefaultPrintFile {
public:
    // Points `printer` at a free name when it prints to the default.
    explicit DefaultPrintFile(QPrinter& printer);
    // Removes the file taken unless kept.
    ~DefaultPrintFile();
    DefaultPrintFile(const DefaultPrintFile&) = delete;
    DefaultPrintFile& operator=(const DefaultPrintFile&) = delete;

    // False when the printer prints to the default but no name could be
    // taken (no such folder, none writable): nothing may be printed then.
    bool usable() const { return !applies_ || !file_.isEmpty(); }
    // The file taken; empty when the printer does not print to the default.
    const QString& file() const { return file_; }
    void keep() { kept_ = true; }

private:
    bool applies_ = false;
    bool kept_ = false;
    QString file_;
};

// What the status line adds after a print: where the pages went when they
// went to the print-to-file default; empty otherwise.
std::string pagesSavedNote(const QString& savedAs);

// Prints `text` as one document titled `docName`, on a printer of its own
// set up like `setup` (printer or file, page, copies, colour, duplex): a
// print that fails leaves nothing behind that spoils the next one. True
// when every page was produced. `savedAs`, when given, receives the file
// the pages went to when they went to the print-to-file default.
bool printPlainText(const QString& text, const QPrinter& setup, const QString& docName, QString* savedAs = nullptr);

} // namespace tavrix::desk_log
