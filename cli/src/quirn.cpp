/*
 * Dispatches quirn's command line through a table that maps each command name to a handler and a
 * usage line. runQuirn first lets the first argument alone trigger the program's --help or
 * --version. It then looks up the command and answers that command's own --help from the table.
 * Otherwise it passes the remaining arguments, the streams and a session maker to the handler. A
 * missing or unknown command prints the usage list and returns 2.
 */
#include "cli/quirn.h"

#include "platform/program_info.h"

#include <functional>
#include <map>

namespace tavrix::cli {
namespace {

using Command =
    std::function<int(const std::vector<std::string>&, std::ostream&, std::ostream&, const SessionMaker&)>;

// A command that talks to no device.
template <int (*run)(const std::vector<std::string>&, std::ostream&, std::ostream&)>
int withoutDevice(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, const SessionMaker&)
{
    // Drops the SessionMaker, so commands that need no device fit the common Command signature.
    // Each function gets its own instantiation.
    return run(args, out, err);
}

struct Entry {
    Command run;
    const char* usage;
};

const std::map<std::string, Entry>& commands()
{
    // Built once on first use. As a std::map, it lists the usage lines in name order, not in the
    // order written here.
    static const std::map<std::string, Entry> table = {
        {"chart", {withoutDevice<cmdChart>,
                   "chart [--value rate|counts|dose] [--2d] [--mdy] [--size WxH] [--] LISTING OUT"}},
        {"clear", {cmdClear, "clear [--port COMn|PATH] [--usb|--rs232] [--force]"}},
        {"doctor", {withoutDevice<cmdDoctor>, "doctor [--probe]"}},
        {"download", {cmdDownload, "download [--port COMn|PATH] [--usb|--rs232]"}},
        {"online", {cmdOnline, "online [--port COMn|PATH] [--interval 10|30|60] [--records N] [--format text|json]"}},
        {"setclock", {cmdSetclock, "setclock [--port COMn|PATH] [--usb|--rs232] [--at \"yyyy-mm-dd hh:nn:ss\"]"}},
        {"evaluate", {withoutDevice<cmdEvaluate>, "evaluate [--debug] [--linewise] [--] FILE"}},
        {"service", {withoutDevice<cmdService>, "service install|uninstall|start|stop|pause|continue|status"}},
        {"reg", {withoutDevice<cmdReg>,
                 "reg query KEY [NAME] | reg set KEY NAME text|dword VALUE | reg delete KEY [NAME]"}},
    };
    return table;
}

void usage(std::ostream& err)
{
    err << "usage: quirn COMMAND [ARGS]\n";
    for (const auto& [name, entry] : commands())
        err << "  quirn " << entry.usage << '\n';
}

const platform::ProgramInfo& programInfo()
{
    // Built once from the same table, so the help text and the usage list always agree.
    static const std::string commandLines = [] {
        std::string text = "Commands:\n";
        for (const auto& [name, entry] : commands())
            text.append("  quirn ").append(entry.usage).append("\n");
        return text + "\n";
    }();
    static const platform::ProgramInfo info{
        "quirn", "The Tavrix suite's command-line tool: the desktop program's work without windows",
        {"COMMAND [ARGS]"}, commandLines};
    return info;
}

} // namespace

int runQuirn(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    // The usual entry point: device commands open sessions on the real system.
    return runQuirn(args, out, err, openSystemSession);
}

int runQuirn(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
             const SessionMaker& sessions)
{
    if (args.empty()) {
        usage(err);
        return 2;
    }
    // --help and --version stand first; later they belong to the command.
    if (auto code = platform::handleInfoOptions(programInfo(), {args[0]}, out))
        return *code;
    auto it = commands().find(args[0]);
    if (it == commands().end()) {
        err << "quirn: unknown command '" << args[0] << "'\n";
        usage(err);
        return 2;
    }
    // A command's --help (its first argument) is quirn's answer, the same for
    // every command, and needs no device, file or drawing program.
    if (args.size() > 1 && (args[1] == "--help" || args[1] == "-h")) {
        out << "Usage: quirn " << it->second.usage << '\n';
        return 0;
    }
    // The handler receives the arguments without the command name.
    return it->second.run(std::vector<std::string>(args.begin() + 1, args.end()), out, err, sessions);
}

} // namespace tavrix::cli
