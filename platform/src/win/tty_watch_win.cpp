// The tty change watch on Windows: the driver keeps its entries itself, and
// the port watch reads them on every tick as it always did.
#include "platform/tty_watch.h"

namespace tavrix::platform {

TtyChangeWatch::TtyChangeWatch(const std::filesystem::path&, const std::filesystem::path&) {}

TtyChangeWatch::~TtyChangeWatch() = default;

void TtyChangeWatch::stopWatching() {}

bool TtyChangeWatch::changed() { return true; }

} // namespace tavrix::platform
