#include "host_wire/attach.h"

#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>

#include "platform/sys/random.h"

namespace host_wire {
std::string Attach::debug_text() const {
  return fmt::format("Attach {{ desktop_id: {}, requested_access: {}, take_over: {} }}", json::write(desktop_id),
                     wire_name(requested_access), take_over);
}

bool tokens_match(std::string_view presented, std::string_view expected) {
  if (presented.size() != expected.size()) return false;
  unsigned char diff = 0;
  // volatile keeps the compiler from ending the loop at the first difference.
  const volatile unsigned char* a = reinterpret_cast<const unsigned char*>(presented.data());
  const volatile unsigned char* b = reinterpret_cast<const unsigned char*>(expected.data());
  for (size_t k = 0; k < presented.size(); ++k) diff |= static_cast<unsigned char>(a[k] ^ b[k]);
  return diff == 0;
}

std::string new_lease() {
  auto lease = sys::random_uuid(sys::UuidForm::Digits);
  if (!lease) {
    // getrandom cannot fail on the kernels this runs on; a lease that is
    // not random would be worse than stopping.
    std::fputs("korvale: the kernel's random source failed\n", stderr);
    std::abort();
  }
  return std::move(*lease);
}

std::string_view wire_name(Access access) { return json::wire_name(access); }
std::string_view wire_name(RefusalReason reason) { return json::wire_name(reason); }

}  // namespace host_wire
