#include "platform/sys/thread.h"

#include <pthread.h>

namespace sys {

void set_thread_name(std::string_view name) {
  name = name.substr(0, name.find('\0'));
  if (name.size() > kMaxThreadNameLength) {
    size_t cut = kMaxThreadNameLength;
    // Step back over UTF-8 continuation bytes so no character is split.
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    name = name.substr(0, cut);
  }
  const std::string terminated(name);
  pthread_setname_np(pthread_self(), terminated.c_str());
}

std::string thread_name() {
  char buffer[kMaxThreadNameLength + 1] = {};
  if (pthread_getname_np(pthread_self(), buffer, sizeof buffer) != 0) return {};
  return buffer;
}

}  // namespace sys
