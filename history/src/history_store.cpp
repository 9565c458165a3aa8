#include "history/history_store.h"

namespace tavrix::history {

struct HistoryStore::Impl {
    std::filesystem::path file;
};

namespace {
Problem notYet() { return {Status::Failed, "The history is not available in this build."}; }
} // namespace

HistoryStore::HistoryStore(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
HistoryStore::~HistoryStore() = default;
const std::filesystem::path& HistoryStore::file() const { return impl_->file; }
OpenResult HistoryStore::open(const std::filesystem::path&, Access) { return {nullptr, notYet()}; }
ImportResult HistoryStore::importEvaluation(const EvaluationImport&) { return {{}, notYet()}; }
ImportResult HistoryStore::importFile(const std::filesystem::path&) { return {{}, notYet()}; }
ImportResult HistoryStore::importIntervals(std::span<const Interval>) { return {{}, notYet()}; }
ImportResult HistoryStore::addLiveRecords(std::span<const LiveRecord>) { return {{}, notYet()}; }
Problem HistoryStore::exportRange(const Range&, ExportFormat, std::ostream&) { return notYet(); }
Problem HistoryStore::columns(const Range&, Value, int, std::vector<Column>&) { return notYet(); }
Problem HistoryStore::stats(std::vector<DetectorStats>&) { return notYet(); }
Problem HistoryStore::intervals(const Range&, std::vector<Interval>&) { return notYet(); }
std::filesystem::path defaultHistoryPath() { return {}; }
const char* kindText(Kind) { return ""; }
std::string dumpHash(std::string_view) { return {}; }
std::int32_t utcOffsetFor(std::int64_t, std::optional<std::int64_t>) { return 0; }
std::string isoUtc(std::int64_t) { return {}; }
std::optional<std::int64_t> parseTime(std::string_view) { return std::nullopt; }

} // namespace tavrix::history
