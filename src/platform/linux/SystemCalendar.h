#pragma once

#include "platform/Calendar.h"

namespace tamblor::SystemCalendar {

// The user's calendar: the host's time zone (TZ, else /etc/localtime) and the first weekday of the
// LC_TIME locale (Sunday in en_US, Monday in en_GB and de_DE).
Calendar current();

} // namespace tamblor::SystemCalendar
