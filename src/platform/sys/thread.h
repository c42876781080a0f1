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

// Starts a thread that names itself before running `fn`.
template <typename Fn>
std::thread spawn_thread(std::string name, Fn&& fn) {
  return std::thread([name = std::move(name), fn = std::forward<Fn>(fn)]() mutable {
    set_thread_name(name);
    std::move(fn)();
  });
}

// Starts a detached thread that names itself; false when the system
// refuses another thread (then nothing runs).
template <typename Fn>
bool spawn_detached(std::string name, Fn&& fn) {
  try {
    spawn_thread(std::move(name), std::forward<Fn>(fn)).detach();
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

}  // namespace sys
