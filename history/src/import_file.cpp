// Importing a listing or dated dump from its file: the evaluation runs in a
// folder of its own, so nothing is written beside the file, and its boxes
// are kept as the reason when it fails.
#include "history/history_store.h"

#include "evaluation/evaluation.h"
#include "evaluation/file_names.h"
#include "platform/clock.h"
#include "platform/host.h"

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace tavrix::history {
namespace {

// A listing is at most a few dozen kilobytes; anything far larger is no listing.
constexpr std::uintmax_t kLargestListing = 1 << 20;

// Answers every box with its default and keeps the texts of the error boxes.
class QuietHost final : public platform::Host {
public:
    platform::MsgAnswer messageBox(const platform::MessageBoxRequest& request) override
    {
        if (request.icon == platform::MsgIcon::Error && errors.empty())
            errors = request.caption + ": " + platform::escapeForOneLine(request.text);
        return platform::defaultAnswerOf(request);
    }
    void setStatus(const std::string&) override {}
    void beep() override {}
    void processEvents() override {}
    std::optional<std::string> askFileName(const platform::FileDialogRequest&) override { return std::nullopt; }

    std::string errors;
};

// A folder of its own under the temporary folder, removed with it.
struct ScratchFolder {
    std::filesystem::path path;
    ScratchFolder()
    {
        std::error_code ec;
        std::string pattern = (std::filesystem::temp_directory_path(ec) / "tavrix-history-XXXXXX").string();
        if (!ec && ::mkdtemp(pattern.data()))
            path = pattern;
    }
    ~ScratchFolder()
    {
        std::error_code ec;
        if (!path.empty())
            std::filesystem::remove_all(path, ec);
    }
};

Problem unreadable(const std::filesystem::path& file, const std::string& why)
{
    return {Status::Unreadable, file.string() + ": " + why};
}

} // namespace

ImportResult HistoryStore::importFile(const std::filesystem::path& listing)
{
    std::error_code ec;
    const auto size = std::filesystem::file_size(listing, ec);
    if (ec || !std::filesystem::is_regular_file(listing, ec))
        return {{}, unreadable(listing, "cannot be read")};
    if (size > kLargestListing)
        return {{}, unreadable(listing, "is too large for a listing")};
    std::ifstream in(listing, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.eof() && in.fail())
        return {{}, unreadable(listing, "cannot be read")};

    ScratchFolder scratch;
    if (scratch.path.empty())
        return {{}, unreadable(listing, "no temporary folder to evaluate it in")};
    {
        std::ofstream out(scratch.path / "QUIRN.DAT", std::ios::binary);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        out.close();
        if (!out)
            return {{}, unreadable(listing, "could not be copied to a temporary folder")};
    }
    QuietHost host;
    evaluation::EvaluationState state;
    const std::string name = evaluation::IsolateFileName(listing.string());
    const evaluation::EvaluationEnv env{host, platform::SystemClock::instance(), scratch.path, "File : " + name,
                                        evaluation::kVersionText, {}, nullptr};
    if (evaluation::g_decode(state, env))
        return {{}, unreadable(listing, host.errors.empty() ? "the evaluation reported an error" : host.errors)};
    if (state.IntervalCount < 1)
        return {{}, unreadable(listing, "holds no intervals")};
    return importEvaluation({state, state.deviceIdentity, name, dumpHash(bytes)});
}

} // namespace tavrix::history
