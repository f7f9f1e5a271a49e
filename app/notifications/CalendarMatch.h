#pragma once
#include <optional>
#include "platform/NotificationCenter.h"
#include "platform/Time.h"

namespace norvane {

// The first local date strictly after `after` that matches every given field
// of `components`, in the machine's time zone. Fields finer than the finest
// given one match only their lowest value ({hour: 9} is 09:00:00), coarser
// absent fields match any value ({minute: 30} is every hour at half past). A
// local time that a daylight-saving change skips resolves to the instant just
// after the gap; one that occurs twice matches once. Nothing when no date
// within the next eight years matches (e.g. February 30).
std::optional<Instant> nextMatch(const DateComponents& components, Instant after);

// When a trigger next fires after `after`: the next match for calendar
// triggers; a one-time calendar trigger with a full date fires at that date even
// when it has passed (a missed delivery is made up at once).
std::optional<Instant> nextCalendarDate(const NotificationTrigger& trigger, Instant after);

}  // namespace norvane
