// What the system backends share: reading a release text such as
// "6.1.7601" or "6.1.0-18-amd64" into its numbers, and argument vectors for
// the system's calls.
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

std::vector<char*> argumentPointers(const std::vector<std::string>& argv)
{
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    return args;
}

} // namespace tavrix::platform
