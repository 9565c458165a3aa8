// The Win32 calls behind a serial port.
#include "serial/win32_backend.h"

#include <windows.h>

namespace tavrix::serial {
namespace {

// CreateFileW takes UTF-16, so the UTF-8 path is converted: the first call only measures the
// result, the second fills it.
std::wstring widen(const std::string& s)
{
    if (s.empty())
        return {};
    const int n = ::MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    // A failed measurement returns 0 and leaves the name empty.
    std::wstring out(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
    if (n > 0)
        ::MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(), n);
    return out;
}

class Win32Comm final : public CommDevice {
public:
    ~Win32Comm() override { close(); }

    bool open(const std::string& path) override
    {
        // Closing first releases any handle from an earlier open, so reopening never leaks one.
        close();
        // Share mode 0 opens the port exclusively, and with no overlapped flag every read and
        // write is synchronous.
        handle_ = ::CreateFileW(widen(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                                nullptr);
        return handle_ != INVALID_HANDLE_VALUE;
    }

    void close() override
    {
        if (handle_ != INVALID_HANDLE_VALUE)
            ::CloseHandle(handle_);
        handle_ = INVALID_HANDLE_VALUE;
    }

    bool configure(const LineSettings& s) override
    {
        ::SetupComm(handle_, 16 * 1024, 4 * 1024);
        DCB dcb{};
        dcb.DCBlength = sizeof dcb;
        // Starting from the driver's current state keeps every field not set below as the driver
        // had it.
        if (!::GetCommState(handle_, &dcb))
            return false;
        // The baud value goes to the driver unchecked; SetCommState rejects what the driver cannot
        // do.
        dcb.BaudRate = static_cast<DWORD>(s.baud);
        dcb.ByteSize = static_cast<BYTE>(s.dataBits);
        dcb.StopBits = s.stopBits == 2 ? TWOSTOPBITS : ONESTOPBIT;
        switch (s.parity) {
        case 'E': case 'e': dcb.Parity = EVENPARITY; break;
        case 'O': case 'o': dcb.Parity = ODDPARITY; break;
        case 'M': case 'm': dcb.Parity = MARKPARITY; break;
        case 'S': case 's': dcb.Parity = SPACEPARITY; break;
        default: dcb.Parity = NOPARITY; break;
        }
        dcb.fBinary = TRUE;
        // Parity checking is turned on only when a parity other than none was chosen.
        dcb.fParity = dcb.Parity != NOPARITY;
        // No flow control; the lines stay up (the cable's interface takes its power there).
        dcb.fOutxCtsFlow = FALSE;
        dcb.fOutxDsrFlow = FALSE;
        dcb.fDtrControl = DTR_CONTROL_ENABLE;
        dcb.fRtsControl = RTS_CONTROL_ENABLE;
        dcb.fDsrSensitivity = FALSE;
        dcb.fOutX = FALSE;
        dcb.fInX = FALSE;
        dcb.fErrorChar = FALSE;
        dcb.fNull = FALSE;
        // With abort on error off, a line error does not stop later reads and writes;
        // ClearCommError in status also resets the error state.
        dcb.fAbortOnError = FALSE;
        if (!::SetCommState(handle_, &dcb))
            return false;
        // Reads return at once with what is there; a write waits at most a
        // moment for room in the driver.
        COMMTIMEOUTS t{};
        // An interval timeout of MAXDWORD with zero totals makes ReadFile return at once with what
        // is buffered, possibly nothing.
        t.ReadIntervalTimeout = MAXDWORD;
        t.ReadTotalTimeoutMultiplier = 0;
        t.ReadTotalTimeoutConstant = 0;
        t.WriteTotalTimeoutMultiplier = 0;
        // A write still blocked after 100 ms returns with nothing written, so write reports false
        // and the backend closes the line.
        t.WriteTotalTimeoutConstant = 100;
        return ::SetCommTimeouts(handle_, &t) != 0;
    }

    bool status(std::uint32_t& received, std::uint32_t& queued) override
    {
        DWORD errors = 0;
        COMSTAT stat{};
        // ClearCommError also yields the driver's receive and transmit queue counts in COMSTAT.
        if (!::ClearCommError(handle_, &errors, &stat))
            return false;
        received = stat.cbInQue;
        queued = stat.cbOutQue;
        return true;
    }

    long read(std::uint8_t* into, std::uint32_t max) override
    {
        DWORD n = 0;
        // The -1 makes drain treat the line as gone.
        if (!::ReadFile(handle_, into, max, &n, nullptr))
            return -1;
        return static_cast<long>(n);
    }

    bool write(std::uint8_t byte) override
    {
        DWORD n = 0;
        return ::WriteFile(handle_, &byte, 1, &n, nullptr) && n == 1;
    }

    bool purge(bool receive) override
    {
        // The abort flags also end any read or write still in progress on that side.
        return ::PurgeComm(handle_, receive ? (PURGE_RXCLEAR | PURGE_RXABORT) : (PURGE_TXCLEAR | PURGE_TXABORT)) != 0;
    }

private:
    HANDLE handle_ = INVALID_HANDLE_VALUE;
};

} // namespace

std::unique_ptr<CommDevice> win32CommDevice()
{
    return std::make_unique<Win32Comm>();
}

SerialPorts::Factory win32PortFactory(platform::Registry* registry)
{
    return [registry](Port port) -> std::unique_ptr<SerialBackend> {
        return std::make_unique<Win32SerialBackend>([registry, port] { return comPathForPort(port, registry); },
                                                    win32CommDevice());
    };
}

} // namespace tavrix::serial
