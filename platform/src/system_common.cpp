// What the system backends share: reading a release text such as
// "6.1.7601" or "6.1.0-18-amd64" into its numbers.
#include "platform/system.h"

namespace tavrix::platform {

void parseRelease(const std::string& release, OsVersion& into)
{
    std::uint32_t parts[3] = {0, 0, 0};
    std::size_t i = 0;
    for (int k = 0; k < 3 && i < release.size(); ++k) {
        std::uint32_t v = 0;
        bool any = false;
        while (i < release.size() && release[i] >= '0' && release[i] <= '9') {
            v = v * 10 + static_cast<std::uint32_t>(release[i] - '0');
            ++i;
            any = true;
        }
        if (!any)
            break;
        parts[k] = v;
        if (i < release.size() && release[i] == '.')
            ++i;
        else
            break;
    }
    into.major = parts[0];
    into.minor = parts[1];
    into.build = parts[2];
}

} // namespace tavrix::platform
