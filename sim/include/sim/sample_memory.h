// A memory image for the simulated detector when nobody names one: a week
// and a half of hourly counts, and the same device's memory after clearing.
#pragma once

#include <string>

namespace tavrix::sim {

// The listing of a device (identity 123456) that started on 20 November 2008
// at 12:00, measuring hourly at about 20 pulses a minute, with a broken
// interval, a counter-tube overflow and a change to ten-minute intervals.
std::string sampleListing();
// The listing of the same device after "z" cleared its memory.
std::string clearedSampleListing();

} // namespace tavrix::sim
