#pragma once

#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

namespace sys {

// The kernel keeps 15 bytes of a thread's name.
inline constexpr size_t kMaxThreadNameLength = 15;

// Names the calling thread (shown in /proc/self/task/*/comm, top, gdb).
// Longer names are cut to 15 bytes, never inside a UTF-8 character, and at
// the first NUL byte. Naming is best effort and cannot fail visibly.
void set_thread_name(std::string_view name);

// The calling thread's name.
std::string thread_name();

// Starts a thread that names itself before running `fn`; the caller owns it
// and joins it (a component that starts threads for its jobs keeps them in
// a ThreadSet, thread_set.h).
template <typename Fn>
std::thread spawn_thread(std::string name, Fn&& fn) {
  return std::thread([name = std::move(name), fn = std::forward<Fn>(fn)]() mutable {
    set_thread_name(name);
    std::move(fn)();
  });
}

}  // namespace sys
