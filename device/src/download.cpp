// The memory download: "&Read data from Tavrix".
#include "device/device_link.h"

#include "platform/files.h"
#include "platform/linux_words.h"

#include <cstdio>

namespace tavrix::device {

using platform::MsgAnswer;
using platform::MsgButtons;
using platform::MsgIcon;

namespace {

constexpr const char* kWorkingDump = "QUIRN.DAT";

} // namespace

std::tm DeviceLink::localNow() const
{
    std::time_t t = std::chrono::system_clock::to_time_t(clock_.wallNow());
    std::tm local{};
    ::localtime_r(&t, &local);
    return local;
}

std::string DeviceLink::datedName(const std::tm& local, const std::string& extension)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "QUIRN_%04d_%02d_%02d_%02d-%02d-%02d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    return buf + extension;
}

std::vector<std::string> DeviceLink::displayLines(const std::string& text)
{
    // The display's line buffer holds 127 characters; a longer line goes on
    // in the next entry.
    constexpr std::size_t kLineLimit = 127;
    std::vector<std::string> lines;
    std::string line;
    for (char c : text) {
        if (c == '\r' || c == '\n') {
            if (!line.empty())
                lines.push_back(line);
            line.clear();
            continue;
        }
        line += c;
        if (line.size() == kLineLimit) {
            lines.push_back(line);
            line.clear();
        }
    }
    // Characters after the last line end are not shown.
    return lines;
}

platform::FileResult DeviceLink::storeDump(const std::filesystem::path& path)
{
    return platform::replaceFile(path,
                                 std::string_view(reinterpret_cast<const char*>(state_.gRxBuffer.data()), kRxBufferSize));
}

void DeviceLink::storeFailed(const std::string& name, const platform::FileResult& result)
{
    host_.message("Error while storing data ...", "Unable to store received data : \n" + name + "\n" + result.message(),
                  MsgIcon::Error);
}

std::optional<std::filesystem::path> DeviceLink::keepInDataFolder(const std::string& name)
{
    const std::filesystem::path folder = platform::userDataFolder();
    std::error_code ec;
    if (folder.empty())
        ec = std::make_error_code(std::errc::no_such_file_or_directory);
    else
        std::filesystem::create_directories(folder, ec);
    platform::FileResult kept{ec.value()};
    if (!ec)
        kept = storeDump(folder / name);
    if (kept)
        return folder / name;
    storeFailed((folder / name).string(), kept);
    return std::nullopt;
}

DownloadOutcome DeviceLink::Button2Click()
{
    const PortHold hold(state_);
    ReadResult r = ReadResult::Failed;
    {
        const PortWatchPause watchPaused(view_);
        if (!confirmDownload())
            return DownloadOutcome::Cancelled;
        r = openAndReadDump();
        if (r == ReadResult::Received)
            return storeDownload();
        tellReadFailure(r);
    }
    // The port watch is on again before the program ends.
    if (r == ReadResult::Failed && state_.gIsUSB)
        view_.endProgram();
    return r == ReadResult::OnlineMode ? DownloadOutcome::OnlineMode : DownloadOutcome::Failed;
}

bool DeviceLink::confirmDownload()
{
    return host_.message("Preparing the Tavrix ...",
                         "Please activate the 'Tavrix to PC-transmission'\nby pressing the 'PC'- button on your "
                         "Tavrix\nand pressing 'OK' in the appearing window ....",
                         MsgIcon::Question, MsgButtons::OkCancel)
           == MsgAnswer::Ok;
}

ReadResult DeviceLink::openAndReadDump()
{
    // The count fields are shown empty until the transfer's first counts.
    view_.showProgressControls(true);
    view_.showRawDataGroup(false);
    view_.showResultGroup(false);
    state_.clearRxBuffer();
    ports_.SerialOpen(state_.gComPort);
    ports_.SerialSetLine(state_.gComPort, serial::LineSettings{});
    view_.setPortStateLine("... Data is beeing read ...");

    // A port that cannot be opened gets no conversation: it fails at once
    // with the read error, as a device that never answered would.
    return ports_.SerialIsReady(state_.gComPort) ? ReadFromQuirn(state_.gComPort) : ReadResult::Failed;
}

DownloadOutcome DeviceLink::storeDownload()
{
    status("Tavrix data read successfully !", true);
    view_.showProgressControls(false);
    view_.showRawDataGroup(false);

    // One reading of the clock names both files of this download.
    const std::tm now = localNow();
    state_.gRawFileName = datedName(now, ".DAT");
    state_.gTextFileName = datedName(now, ".TXT");
    if (const DownloadOutcome stored = storeDumpFiles(); stored != DownloadOutcome::Stored)
        return stored;

    showDump();
    view_.setCalculateButtonEnabled(true);
    host_.message("Save batteries energy ! Please return to measuring mode !",
                  "Please press 'radiation-button' on your Tavrix. \nThe device returns into measuring mode.\n\n"
                  "\t\tThis helps to keep Tavrix's battery alive!",
                  MsgIcon::Information);
    view_.setFileLabel("File : " + state_.gRawFileName);
    status("File : " + state_.gRawFileName, true);
    if (state_.gAutoCalculate)
        view_.calculate();
    return DownloadOutcome::Stored;
}

// The memory just read may be cleared next: the dated copy is written
// whatever becomes of the working copy, and when the working folder does not
// take it, it is kept in the user's data folder. Any failure is told and
// stops before the calculation, which would otherwise read an older working
// listing as this one.
DownloadOutcome DeviceLink::storeDumpFiles()
{
    const platform::FileResult dated = storeDump(workDir_ / state_.gRawFileName);
    const platform::FileResult working = storeDump(workDir_ / kWorkingDump);
    if (!dated)
        storeFailed(state_.gRawFileName, dated);
    if (!working)
        storeFailed(kWorkingDump, working);
    const std::optional<std::filesystem::path> kept =
        dated ? std::optional<std::filesystem::path>(state_.gRawFileName) : keepInDataFolder(state_.gRawFileName);
    if (kept)
        host_.message("Storing received data ...",
                      "The received data was saved in file \n" + kept->string() + "\n for later use.",
                      MsgIcon::Information);
    // Stored nowhere: the display keeps it, to be saved elsewhere.
    if (!kept) {
        showDump();
        return DownloadOutcome::StoredNowhere;
    }
    return dated && working ? DownloadOutcome::Stored : DownloadOutcome::StoreFailed;
}

void DeviceLink::showDump()
{
    view_.showRawDataGroup(true);
    view_.clearRawLines();
    for (const auto& line : displayLines(state_.rxText()))
        view_.addRawLine(line);
    view_.setSaveButtonEnabled(true);
}

void DeviceLink::tellReadFailure(ReadResult r)
{
    if (r == ReadResult::OnlineMode) {
        host_.message("Error",
                      "Your Tavrix is in ONLINE-MODE !\n\nPlease stop first the ONLINE-Mod3\nwhile pressing 2 times "
                      "the 'PC'-button and confirm \nthe 'OFF' in the display  with the ENTER-button (Lefr "
                      "Arrow)!\n\nThen try again to downlod the data !",
                      MsgIcon::Warning);
    } else if (state_.gIsUSB) {
        host_.message("Error",
                      "Error while reading data from Tavrixs !\n\n1.Please check USB cabeling !\n2.Did you forget "
                      "to press the 'PC'-Button before starting download routine ?\n\nTo initiate (renew) the "
                      "USB-driver\ndisconnet the tavrix from the USB-port !\nThen please wait for about 30 "
                      "seconds.\nThis is roughly the time (c)WINDOWS needs internally to reorganize the "
                      "USB-ports.\n\nThe application terminates now and must be restarted !" TAVRIX_LINUX_DRIVER_HINT,
                      MsgIcon::Warning);
    } else {
        host_.message("Error",
                      "Error while reading data from Tavrix !\n\nPlease check actual port setting and cabeling "
                      "!\n\nDid you forget to press the 'PC'-Button before starting download routine ?",
                      MsgIcon::Warning);
    }
    view_.setSaveButtonEnabled(false);
    view_.setReadButtonEnabled(true);
    view_.setFileLabel("");
}

} // namespace tavrix::device
