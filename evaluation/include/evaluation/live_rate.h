// Count rate and dose rate of one live record of an ONLINE detector, with
// the calibration of the stored intervals (calibration.h): what quirn online
// shows and what Quirnwatch publishes.
#pragma once

namespace tavrix::evaluation {

struct LiveRate {
    double countsPerSecond = 0.0;
    double countsPerMinute = 0.0;
    double microsievertsPerHour = 0.0;   // 0 where the calibration has no factor
};

// `pulses` counted over `seconds`; a record that covers no time (0 seconds)
// counts as one minute, as the detector's cyclic records do.
LiveRate liveRateAndDose(long pulses, long seconds);

} // namespace tavrix::evaluation
