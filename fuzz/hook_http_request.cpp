// Any byte sequence as what a local program sends the hook endpoint, handed
// over in pieces of every size. Nothing may crash; a request that reads
// keeps within the limits, and a refusal is 400 or 413.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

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
  // The first byte chooses how much one read hands over.
  const size_t piece = size == 0 ? 1 : static_cast<size_t>(data[0] % 7) + 1;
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
  NoBridges bridges;
  const auto answer = korvaled::hook::answer(bridges, *request);
  if (answer.status == 200) std::abort();  // no bridge, so no event can be taken
  (void)korvaled::hook::render(answer);
  return 0;
}
