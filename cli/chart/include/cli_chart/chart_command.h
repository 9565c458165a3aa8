// `quirn chart`'s drawing, run by the program quirn-chart: quirn itself
// never loads Qt and runs quirn-chart in its own place for this one command.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace tavrix::cli {

// The chart of a listing as a picture file. args excludes the program name;
// messages go to `err`. Returns the exit status: 0 written, 1 the evaluation
// failed, too few intervals or the picture could not be written, 2 bad
// arguments or a listing that cannot be read.
int drawChart(const std::vector<std::string>& args, std::ostream& err);

} // namespace tavrix::cli

namespace tavrix::cli {

// `quirn history chart`'s drawing (quirn-chart --history ...): the range of
// the history as a picture file, one column of minimum, mean and maximum
// per pixel, aggregated in the history. Returns the exit status: 0 written,
// 1 the history could not be read or the picture not written, 2 bad arguments.
int drawHistoryChart(const std::vector<std::string>& args, std::ostream& err);

} // namespace tavrix::cli
