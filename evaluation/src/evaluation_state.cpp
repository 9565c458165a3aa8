/*
 * Gives each interval kind its label in the report and its length in minutes. A kind outside the
 * named ones gets "undefined" and 0 minutes, and the set-time kind has a label but 0 minutes.
 */
#include "evaluation/evaluation_state.h"

namespace tavrix::evaluation {

const char* kindName(int kind)
{
    switch (kind) {
    case kKindWeek: return "Week ";
    case kKindDay: return "   Day";
    case kKindHour: return "  Hour";
    case kKindTenMinutes: return "10 min";
    case kKindMinute: return " 1 min";
    case kKindBroken: return "Set/Tm.";
    default: return "undefined";
    }
}

std::uint32_t kindMinutes(int kind)
{
    switch (kind) {
    case kKindWeek: return 10080;
    case kKindDay: return 1440;
    case kKindHour: return 60;
    case kKindTenMinutes: return 10;
    case kKindMinute: return 1;
    default: return 0;
    }
}

} // namespace tavrix::evaluation
