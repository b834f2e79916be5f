#pragma once
// Dates in request headers (If-Modified-Since): the three forms HTTP
// clients send, read into a SYSTEMTIME.

#include <string_view>

#include "platform/wintypes.h"

namespace tarnix::http {

// Reads "Sun, 06 Nov 1994 08:49:37 GMT", "Sunday, 06-Nov-94 08:49:37 GMT"
// or "Sun Nov  6 08:49:37 1994". The day-of-week word is skipped, not
// checked; day of week and milliseconds are left 0. False (and `out` all
// zero) for anything else, including impossible dates such as 31 April.
bool ParseHttpDate(std::string_view text, SYSTEMTIME* out);

}  // namespace tarnix::http
