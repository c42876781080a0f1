// Any byte sequence as an HTTP answer the client reads (the first byte
// picks the body cap, whether a sink takes the body and how large the
// pieces are): header lines up to the empty one that ends the last answer's
// head, then the body.
// Nothing may crash; no body kept or streamed passes the cap; a body too
// large leaves nothing; the headers come trimmed; and a redirect's next
// request follows the rule: its address checked, a 303 a GET without a
// body, the credentials only to the first origin.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/http/address.h"
#include "platform/http/answer.h"
#include "platform/text/utf8.h"

namespace {

bool trimmed(std::string_view text) { return text::trim(text) == text; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static constexpr std::size_t kCaps[] = {0, 1, 16, 1024};
  const std::size_t cap = kCaps[data[0] & 3];
  const bool with_sink = (data[0] & 4) != 0;
  const size_t piece = static_cast<size_t>(data[0] >> 3) + 1;
  std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);

  std::uint64_t sunk = 0;
  const http::BodySink sink = [&](std::string_view part) {
    sunk += part.size();
    return part.find('!') == std::string_view::npos;  // a sink that stops on some bytes
  };
  http::Reading reading(cap, with_sink ? &sink : nullptr);
  while (!bytes.empty()) {
    const size_t end = bytes.find('\n');
    const std::string_view line = bytes.substr(0, end == std::string_view::npos ? bytes.size() : end + 1);
    bytes.remove_prefix(line.size());
    // An interim answer (100 Continue) ends in an empty line too.
    if ((line == "\r\n" || line == "\n") && !bytes.starts_with("HTTP/")) break;
    reading.header_line(line);
  }
  while (!bytes.empty()) {
    const std::string_view part = bytes.substr(0, std::min(piece, bytes.size()));
    bytes.remove_prefix(part.size());
    if (!reading.body(part)) break;
  }
  const http::Answer& answer = reading.answer();
  if (answer.body.size() > cap || answer.streamed > cap || sunk > cap) std::abort();
  if (answer.body_too_large && !answer.body.empty()) std::abort();
  if (with_sink && answer.streamed != 0 && !answer.body.empty()) std::abort();
  if (answer.status < 0 || answer.status > 999) std::abort();
  for (const auto& [name, value] : answer.headers) {
    if (!trimmed(name) || !trimmed(value)) std::abort();
  }

  // Where a redirect would lead, taken as the client takes it.
  std::string location;
  for (const auto& [name, value] : answer.headers) {
    if (name == "Location" || name == "location") location = value;
  }
  const http::Request asked{"POST",
                            "https://cloud.korvale.test/v1/x",
                            {{"authorization", "Bearer t"}, {"content-type", "application/json"}},
                            "{}"};
  for (const bool https_only : {false, true}) {
    const auto refused =
        http::refusal(location, {.plain_http_to_this_computer = true, .redirects_https_only = https_only}, true);
    if (!refused && !location.starts_with("https://") && (https_only || !http::loopback_http(location))) std::abort();
    if (refused && refused->text().empty()) std::abort();
  }
  const http::Request next = http::redirected(asked, answer.status, location, http::origin_of(asked.url));
  if (next.url != location) std::abort();
  if (answer.status == 303 && (next.method != "GET" || next.body)) std::abort();
  if (answer.status == 307 && (next.method != "POST" || next.body != asked.body)) std::abort();
  const bool same_origin = http::origin_of(location) == http::origin_of(asked.url);
  const bool has_credentials = std::any_of(next.headers.begin(), next.headers.end(),
                                           [](const auto& header) { return header.first == "authorization"; });
  if (has_credentials != same_origin) std::abort();
  return 0;
}
