// Any byte sequence as what an askpass connection brings the desktop's
// broker, in chunks of any size (the first byte picks it): the line it
// takes is a prefix of the bytes, ends at the first line feed or the cut,
// and reads as a request or as none without failing; a host-key question's
// machine is read from its prompt.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "host_wire/askpass.h"
#include "korvale-desktop/desk/askpass/host_key_text.h"
#include "korvale-desktop/desk/askpass/request_line.h"
#include "platform/text/utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace askpass = host_wire::askpass;
  using korvale_desktop::desk::askpass::kRequestBytes;
  if (size == 0) return 0;
  const size_t chunk = 1 + data[0] % 64 * 300;
  std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);

  korvale_desktop::desk::askpass::RequestLine line;
  for (size_t at = 0; at < bytes.size() && !line.complete(); at += chunk) line.feed(bytes.substr(at, chunk));
  const std::string& text = line.text();
  if (text.size() > kRequestBytes || !bytes.starts_with(text)) std::abort();
  const size_t feed = text.find('\n');
  if (feed != std::string::npos && feed + 1 != text.size()) std::abort();
  if (line.complete() != (feed != std::string::npos || text.size() == kRequestBytes)) std::abort();

  if (!text::is_valid_utf8(text)) return 0;
  if (auto request = host_wire::askpass::parse_request(text)) {
    auto again = host_wire::askpass::parse_request(
        host_wire::askpass::encode_ask(request->token, request->kind, request->prompt, request->call, request->reason));
    if (!again || again->kind != request->kind || again->reason != request->reason) std::abort();
    // The machine a host-key question names is one line of its text, without
    // ssh's brackets.
    if (auto machine = korvale_desktop::desk::askpass::host_key_machine(request->prompt)) {
      if (machine->empty() || machine->find_first_of("[]\r\n'") != std::string::npos) std::abort();
    }
  }
  return 0;
}
