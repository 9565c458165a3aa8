#include "cli/device_options.h"

#include <cctype>

namespace tavrix::cli {

std::optional<DeviceOptions> parseDeviceOptions(const std::vector<std::string>& args, std::ostream& err,
                                                const std::set<std::string>& valueOptions)
{
    DeviceOptions o;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--usb") {
            o.usb = true;
        } else if (a == "--rs232") {
            o.usb = false;
        } else if (a == "--port" && i + 1 < args.size()) {
            const std::string p = args[++i];
            if (!p.empty() && p[0] == '/') {
                o.devicePath = p;
                o.port = 0;
                continue;
            }
            std::string digits = p;
            if (p.size() > 3 && std::toupper(static_cast<unsigned char>(p[0])) == 'C'
                && std::toupper(static_cast<unsigned char>(p[1])) == 'O'
                && std::toupper(static_cast<unsigned char>(p[2])) == 'M')
                digits = p.substr(3);
            int n = 0;
            bool ok = !digits.empty() && digits.size() <= 3;
            for (char c : digits) {
                ok = ok && std::isdigit(static_cast<unsigned char>(c));
                n = n * 10 + (c - '0');
            }
            if (!ok || n < 1 || n > 256) {
                err << "quirn: --port wants COM1 ... COM256 or a device path, not '" << p << "'\n";
                return std::nullopt;
            }
            o.port = static_cast<serial::Port>(n - 1);
        } else if (valueOptions.count(a) && i + 1 < args.size()) {
            o.values[a] = args[++i];
        } else {
            err << "quirn: unexpected argument '" << a << "'\n";
            return std::nullopt;
        }
    }
    return o;
}

} // namespace tavrix::cli
