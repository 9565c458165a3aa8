// Printing of the report and the log: plain text in a fixed-pitch font, so
// that their columns stay aligned on paper.
#pragma once

#include <QFont>
#include <QString>

class QPrinter;

namespace tavrix::desk_log {

// The font of printed texts; shrunk on the page when the widest line would
// not fit.
QFont printFont();

// Sets `to` up like `from`: printer or output file, page, copies, colour,
// duplex and page order. Every print is made on a printer of its own set up
// so: a print that fails leaves nothing behind that spoils the next one.
void copyPrinterSetup(const QPrinter& from, QPrinter& to);

// Prints `text` as one document titled `docName`, on a printer of its own
// set up like `setup` (printer or file, page, copies, colour, duplex): a
// print that fails leaves nothing behind that spoils the next one. True
// when every page was produced.
bool printPlainText(const QString& text, const QPrinter& setup, const QString& docName);

} // namespace tavrix::desk_log
