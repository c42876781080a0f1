/*
 * Sets and reads the calling thread's name through the pthread calls.
 */
#include "platform/sys/thread.h"

#include <pthread.h>

#include "platform/text/utf8.h"

namespace sys {

void set_thread_name(std::string_view name) {
  name = name.substr(0, name.find('\0'));
  // Copied because `name` need not end in a NUL; pthread_setname_np rejects names over 15 bytes.
  const std::string terminated(text::cut_at_boundary(name, kMaxThreadNameLength));
  pthread_setname_np(pthread_self(), terminated.c_str());
}

std::string thread_name() {
  char buffer[kMaxThreadNameLength + 1] = {};
  if (pthread_getname_np(pthread_self(), buffer, sizeof buffer) != 0) return {};
  return buffer;
}

}  // namespace sys
