// Any byte sequence as an askpass line: the broker's reply as the tool reads
// it, and an ask line as the broker reads it. Neither reader fails; what
// they read must write back to a line that reads the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "host_wire/askpass.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace askpass = host_wire::askpass;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  // A reply survives a round trip, but for the carriage returns of a
  // secret, which a line never carries.
  askpass::Reply reply = askpass::Reply::parse(bytes);
  if (auto* secret = std::get_if<askpass::Reply::Secret>(&reply.value)) std::erase(secret->text, '\r');
  if (!(askpass::Reply::parse(reply.encode()) == reply)) std::abort();

  if (auto request = askpass::parse_request(bytes)) {
    const std::string line =
        askpass::encode_ask(request->token, request->kind, request->prompt, request->call, request->reason);
    auto again = askpass::parse_request(line);
    if (!again || again->kind != request->kind) std::abort();
    if (again->reason != request->reason) std::abort();
  }
  return 0;
}
