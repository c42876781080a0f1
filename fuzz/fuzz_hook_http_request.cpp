// Any byte sequence as what a local program sends the hook endpoint, handed
// over in pieces of every size. Nothing may crash; a request that reads
// keeps within the limits and has a head of HTTP/1.x lines, each ended by
// CR LF, without NUL, with token header names, and never both framings (a
// length and a transfer coding); a refusal is 400 or 413.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "korvaled/hook/answer.h"
#include "korvaled/hook/request.h"

namespace {

// A bridge set that knows no endpoint.
class NoBridges final : public korvaled::hook::HookTarget {
 public:
  std::optional<bridge_wire::WireResponse> serve_hook(const std::string&, const bridge_wire::WireRequest&) override {
    return std::nullopt;
  }
  std::optional<std::string> hook_refusal(const std::string&, const bridge_wire::WireRequest&) override {
    return std::nullopt;
  }
  bool knows_terminal(const std::string&, const bridge_wire::WireAuth&) override { return false; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The first byte chooses how much one read hands over; the rest is sent.
  if (size == 0) return 0;
  const size_t piece = static_cast<size_t>(data[0] % 7) + 1;
  ++data;
  --size;
  size_t at = 0;
  const korvaled::hook::Source source = [&](char* buffer, size_t room) -> ssize_t {
    const size_t n = std::min({room, piece, size - at});
    std::memcpy(buffer, data + at, n);
    at += n;
    return static_cast<ssize_t>(n);
  };
  // The head as the listener sees it before the body: its credentials are
  // those the whole request is answered with.
  std::optional<std::expected<std::pair<std::string, bridge_wire::WireAuth>, int>> head_credentials;
  auto request = korvaled::hook::read_request(source, [&](const korvaled::hook::Request& head) {
    if (head_credentials) std::abort();  // told once
    head_credentials = korvaled::hook::credentials(head);
  });
  if (request) {
    if (!head_credentials) std::abort();
    const auto whole = korvaled::hook::credentials(*request);
    if (whole.has_value() != head_credentials->has_value()) std::abort();
    if (whole && (whole->first != (*head_credentials)->first || !(whole->second == (*head_credentials)->second))) {
      std::abort();
    }
  }
  if (!request) {
    if (request.error() != 400 && request.error() != 413) std::abort();
    return 0;
  }
  if (request->body.size() > korvaled::hook::kBodyLimit) std::abort();
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::string_view head = bytes.substr(0, bytes.find("\r\n\r\n"));
  const std::string_view first = head.substr(0, head.find("\r\n"));
  if (!first.ends_with(" HTTP/1.1") && !first.ends_with(" HTTP/1.0")) std::abort();
  for (size_t i = 0; i < head.size(); ++i) {
    if (head[i] == '\0' || (head[i] == '\n' && (i == 0 || head[i - 1] != '\r'))) std::abort();
  }
  for (const auto& [name, value] : request->headers) {
    if (name.empty() || name.find_first_of(" \t:") != std::string::npos) std::abort();
  }
  if (request->header("content-length") && request->header("transfer-encoding")) std::abort();
  NoBridges bridges;
  const auto answer = korvaled::hook::answer(bridges, *request);
  if (answer.status == 200) std::abort();  // no bridge, so no event can be taken
  (void)korvaled::hook::render(answer);
  return 0;
}
