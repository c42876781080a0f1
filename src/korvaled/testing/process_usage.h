#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string_view>

#include "korvaled/testing/test_client.h"

// What a process of the tests holds, as /proc tells: for tests that check
// that a service under attack stays within its bounds.
namespace korvaled::testing {

// Descriptors it has open.
size_t open_descriptors(pid_t pid);

// Its threads, the main one included.
size_t thread_count(pid_t pid);

// A line of its /proc/<pid>/status in KiB ("VmRSS", "VmHWM"); 0 when missing.
size_t status_kib(pid_t pid, std::string_view field);

// Asks the service, when it runs under AddressSanitizer, for a small
// quarantine of freed memory, so that memory it frees counts as freed.
void small_quarantine(ServiceOptions& options);

}  // namespace korvaled::testing
