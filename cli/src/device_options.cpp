/*
 * Turns a command's argument list into DeviceOptions and checks time stamps of the shape
 * "yyyy-mm-dd hh:mm:ss". --usb and --rs232 choose the link kind, and --port takes either a device
 * path or a COM name. Switches and value options named by the caller are collected into flags and
 * values. The first argument that fits none of these, or a bad port, is reported on err, and no
 * options are returned.
 */
#include "cli/device_options.h"

#include <cctype>

namespace tavrix::cli {

std::optional<DeviceOptions> parseDeviceOptions(const std::vector<std::string>& args, std::ostream& err,
                                                const std::set<std::string>& valueOptions,
                                                const std::set<std::string>& switches)
{
    DeviceOptions o;
    // A trailing --port or value option with nothing after it falls through to the later branches
    // and, unless the caller listed it as a switch, is reported as unexpected.
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--usb") {
            o.usb = true;
        } else if (a == "--rs232") {
            o.usb = false;
        } else if (a == "--port" && i + 1 < args.size()) {
            const std::string p = args[++i];
            // A path keeps slot 0 as its port, and the session attaches the path's backend to that
            // slot.
            if (!p.empty() && p[0] == '/') {
                o.devicePath = p;
                o.port = 0;
                continue;
            }
            std::string digits = p;
            // "COM" is stripped in any case only when something follows it, so "com12" gives "12",
            // while a bare "COM" stays as it is and fails the digit check.
            if (p.size() > 3 && std::toupper(static_cast<unsigned char>(p[0])) == 'C'
                && std::toupper(static_cast<unsigned char>(p[1])) == 'O'
                && std::toupper(static_cast<unsigned char>(p[2])) == 'M')
                digits = p.substr(3);
            int n = 0;
            // At most three digits keeps n far from overflow; n is still computed for non-digits,
            // but ok is already false, so that value is thrown away.
            bool ok = !digits.empty() && digits.size() <= 3;
            for (char c : digits) {
                ok = ok && std::isdigit(static_cast<unsigned char>(c));
                n = n * 10 + (c - '0');
            }
            if (!ok || n < 1 || n > 256) {
                err << "quirn: --port wants COM1 ... COM256 or a device path, not '" << p << "'\n";
                return std::nullopt;
            }
            // COM1 maps to port 0, so "COM12" is stored as 11.
            o.port = static_cast<serial::Port>(n - 1);
        } else if (switches.count(a)) {
            o.flags.insert(a);
        } else if (valueOptions.count(a) && i + 1 < args.size()) {
            // A repeated value option overwrites the earlier value.
            o.values[a] = args[++i];
        } else {
            err << "quirn: unexpected argument '" << a << "'\n";
            return std::nullopt;
        }
    }
    return o;
}

std::optional<std::tm> parseTimeStamp(const std::string& text)
{
    static constexpr char kShape[] = "dddd-dd-dd dd:dd:dd";
    // The text must have exactly the 19 characters of kShape.
    if (text.size() != sizeof kShape - 1)
        return std::nullopt;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool digit = text[i] >= '0' && text[i] <= '9';
        if (kShape[i] == 'd' ? !digit : text[i] != kShape[i])
            return std::nullopt;
    }
    // stoi cannot throw here, because every position it reads was checked to be a digit.
    auto number = [&](std::size_t at, std::size_t length) { return std::stoi(text.substr(at, length)); };
    const int year = number(0, 4), month = number(5, 2), day = number(8, 2);
    const int hour = number(11, 2), minute = number(14, 2), second = number(17, 2);
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The fields hold only digits, so none can be negative. February gains a day in years
    // divisible by 4 but not by 100, and in years divisible by 400.
    if (month < 1 || month > 12 || day < 1 || day > kDays[month - 1] + (month == 2 && leap ? 1 : 0) || hour > 23
        || minute > 59 || second > 59)
        return std::nullopt;
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    // -1 leaves the daylight-saving decision to mktime.
    t.tm_isdst = -1;
    return t;
}

} // namespace tavrix::cli
