// quirn doctor where the survey of serial devices has no backend: it reads
// Linux's sysfs, /dev and /proc; Windows has the device manager for that.
#include "cli/quirn.h"

namespace tavrix::cli {

int cmdDoctor(const std::vector<std::string>&, std::ostream&, std::ostream& err)
{
    err << "quirn doctor: not supported on this platform (it surveys Linux's serial devices; on Windows the "
           "device manager lists the ports)\n";
    return 2;
}

} // namespace tavrix::cli
