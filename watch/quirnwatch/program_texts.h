// What quirnwatch says about itself on both systems: --version and --help,
// and the lines for a start without --service. Only the name of the manager
// that runs it and the help of --service are each system's own.
#pragma once

#include "platform/program_info.h"

#include <string>
#include <string_view>

namespace tavrix::quirnwatch {

// The text for a start without arguments: `manager` is what runs the
// service ("a service manager", "the service control manager").
inline std::string usageText(std::string_view manager)
{
    return "quirnwatch is the Quirnwatch service and runs under " + std::string(manager)
         + ".\n"
           "Install and start it with:\n"
           "  quirn service install\n"
           "  quirn service start\n"
           "then stop, pause, continue or query it with quirn service stop|pause|continue|status.\n";
}

// --version and --help, with `serviceOption` the help lines of --service.
inline platform::ProgramInfo programInfo(std::string_view serviceOption)
{
    return {"quirnwatch",
            "Quirnwatch, the service that logs an ONLINE Tavrix detector's live counts unattended",
            {"--service"},
            serviceOption};
}

} // namespace tavrix::quirnwatch
