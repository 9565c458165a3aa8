// quirn history where there is no history (the Windows build has no SQLite):
// the command says so, and evaluations and downloads feed nothing.
#include "cli/quirn.h"

namespace tavrix::cli {

int cmdHistory(const std::vector<std::string>&, std::ostream&, std::ostream& err)
{
    err << "quirn history: not supported on this platform (this build has no history store)\n";
    return 2;
}

void addToHistory(const evaluation::EvaluationState&, const std::filesystem::path&, const std::string&,
                  const std::string&, std::ostream&)
{
}

} // namespace tavrix::cli
