// Quirnwatch's records into the history store: the LiveHistory of the
// program, made when the store's Live value is 1.
#pragma once

#include "history/history_store.h"
#include "watch/live_history.h"

#include <filesystem>
#include <memory>

namespace tavrix::watch {

// Live records carry no identity of the detector in the online stream; they
// are kept under this detector id.
inline constexpr const char* kLiveDetector = "online";

class HistoryFeed final : public LiveHistory {
public:
    explicit HistoryFeed(std::filesystem::path file = history::defaultHistoryPath()) : file_(std::move(file)) {}
    // Opens the history at the first record, and again after a problem.
    std::string add(const device::OnlineRecord& record) override;

private:
    std::filesystem::path file_;
    std::unique_ptr<history::HistoryStore> store_;
};

} // namespace tavrix::watch
