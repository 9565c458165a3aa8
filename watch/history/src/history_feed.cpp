#include "watch_history/history_feed.h"

namespace tavrix::watch {

std::string HistoryFeed::add(const device::OnlineRecord& record)
{
    if (!store_) {
        auto opened = history::HistoryStore::open(file_);
        if (opened.problem)
            return opened.problem.text;
        store_ = std::move(opened.store);
    }
    const history::LiveRecord live{kLiveDetector, record.timeStamp, record.coveredSeconds,
                                   static_cast<std::uint32_t>(record.pulses < 0 ? 0 : record.pulses)};
    const history::ImportResult result = store_->addLiveRecords({&live, 1});
    if (!result.problem)
        return {};
    // A file moved aside or mended is found again at the next record.
    store_.reset();
    return result.problem.text;
}

} // namespace tavrix::watch
