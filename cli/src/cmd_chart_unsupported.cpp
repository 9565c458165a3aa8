// quirn chart where there is no chart renderer (the Windows build has no Qt).
#include "cli/quirn.h"

namespace tavrix::cli {

int cmdChart(const std::vector<std::string>&, std::ostream&, std::ostream& err)
{
    err << "quirn chart: not supported on this platform (this build has no chart renderer)\n";
    return 2;
}

} // namespace tavrix::cli

namespace tavrix::cli {

int runChartProgram(const std::vector<std::string>&, std::ostream&, std::ostream& err, const std::string& command)
{
    err << command << ": not supported on this platform (this build has no chart renderer)\n";
    return 2;
}

} // namespace tavrix::cli
