#pragma once

// clang-format off
// Marks a real-time entry point. In the RealtimeSanitizer build the marked function (and
// everything it calls) aborts the process if it allocates, locks or blocks; elsewhere it
// expands to nothing.
#if defined(RQ5_REALTIME_SANITIZER) && defined(__has_cpp_attribute)
 #if __has_cpp_attribute(clang::nonblocking)
  #define RQ5_NONBLOCKING [[clang::nonblocking]]
 #endif
#endif

#ifndef RQ5_NONBLOCKING
 #define RQ5_NONBLOCKING
#endif

// Opens a scope in which a real-time entry point may do something that is not real-time
// safe on purpose (growing a buffer for a host that sends more samples than it announced).
// The RealtimeSanitizer build must not abort there; everywhere else it expands to nothing.
#if defined(RQ5_REALTIME_SANITIZER)
 #include <sanitizer/rtsan_interface.h>
 #define RQ5_REALTIME_EXEMPT_SCOPE __rtsan::ScopedDisabler rq5RealtimeExemptScope
#else
 #define RQ5_REALTIME_EXEMPT_SCOPE do {} while (false)
#endif
// clang-format on
