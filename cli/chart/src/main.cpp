// quirn-chart: the drawing program behind `quirn chart`, which runs it with
// the same arguments in its own place. Installed beside quirn's libraries
// rather than on PATH; it can be run by hand all the same.
#include "cli_chart/chart_command.h"

#include "platform/program_info.h"

#include <iostream>
#include <string_view>

int main(int argc, char** argv)
{
    static const tavrix::platform::ProgramInfo info{
        "quirn-chart", "The chart of a listing as a picture file: the drawing program of `quirn chart`",
        {"[--value rate|counts|dose] [--2d] [--mdy] [--size WxH] [--] LISTING OUT",
         "--history [--from T] [--to T] [--detector ID] [--value rate|counts|dose] [--size WxH] OUT"},
        "  --value WHICH  the chart of the rate (as the window first opens), the counts or the dose\n"
        "  --2d           the flat chart instead of the 3-D one\n"
        "  --mdy          dates as mm/dd/yyyy - hh:nn instead of dd.mm.yyyy hh:nn\n"
        "  --size WxH     the picture's size in pixels (default 801x703; 160x120 to 4096x4096)\n"
        "  OUT            ends in .png, .svg, .bmp or .wmf, which names the format\n"
        "  --history      the history's range instead of a listing (quirn history chart)\n"};
    if (auto code = tavrix::platform::handleInfoOptions(info, argc, argv, std::cout))
        return *code;
    if (argc > 1 && std::string_view(argv[1]) == "--history")
        return tavrix::cli::drawHistoryChart(std::vector<std::string>(argv + 2, argv + argc), std::cerr);
    return tavrix::cli::drawChart(std::vector<std::string>(argv + 1, argv + argc), std::cerr);
}
