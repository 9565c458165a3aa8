/*
 * Builds the --help and --version texts of the suite's command-line programs and answers those
 * options. The version comes from TAVRIX_VERSION, which the build must define.
 */
#include "platform/program_info.h"

#ifndef TAVRIX_VERSION
#error "TAVRIX_VERSION comes from the project's version in CMake"
#endif

namespace tavrix::platform {

std::string_view suiteVersion()
{
    return TAVRIX_VERSION;
}

std::string versionText(const ProgramInfo& info)
{
    std::string text;
    text.append(info.name).append(" (Tavrix suite) ").append(suiteVersion()).append("\n");
    return text;
}

std::string helpText(const ProgramInfo& info)
{
    std::string text;
    bool first = true;
    for (std::string_view usage : info.usages) {
        // The first usage line begins "Usage: " and later ones "  or:  ". Usages {"FILE", ""} give
        // "Usage: prog FILE" and "  or:  prog".
        text.append(first ? "Usage: " : "  or:  ").append(info.name);
        if (!usage.empty())
            text.append(" ").append(usage);
        text += '\n';
        first = false;
    }
    // With no usages at all, a bare "Usage: name" line is written.
    if (first)
        text.append("Usage: ").append(info.name).append("\n");
    text.append(info.summary.empty() ? "" : std::string(info.summary) + ".\n");
    text += "\n";
    text.append(info.options);
    text += "  -h, --help     display this help and exit\n"
            "      --version  output version information and exit\n";
    return text;
}

std::optional<int> handleInfoOptions(const ProgramInfo& info, const std::vector<std::string>& args, std::ostream& out)
{
    for (const std::string& arg : args) {
        // Arguments after "--" are operands and are not searched for options.
        if (arg == "--")
            break;
        std::string text;
        if (arg == "--help" || arg == "-h")
            text = helpText(info);
        else if (arg == "--version")
            text = versionText(info);
        else
            continue;
        // The first --help, -h or --version wins. The result is 0 when the stream is still good
        // after the flush, and 1 when writing failed.
        out << text;
        out.flush();
        return out ? 0 : 1;
    }
    return std::nullopt;
}

std::optional<int> handleInfoOptions(const ProgramInfo& info, int argc, char** argv, std::ostream& out)
{
    std::vector<std::string> args;
    // argv[0], the program's own name, is skipped.
    for (int i = 1; i < argc; ++i)
        args.emplace_back(argv[i]);
    return handleInfoOptions(info, args, out);
}

} // namespace tavrix::platform
