#include "korvaled/hook/request.h"

namespace korvaled::hook {

std::expected<Request, int> read_request(const Source& source, const HeadSeen& head_seen) {
  http::RequestReader reader(source, kHeadBudget);
  auto head = reader.head();
  if (!head) return std::unexpected(http::status_of(head.error()));
  Request request{std::move(*head), {}};
  if (head_seen) head_seen(request);
  auto body = reader.body(request, kBodyLimit);
  if (!body) return std::unexpected(http::status_of(body.error()));
  request.body = std::move(*body);
  return request;
}

}  // namespace korvaled::hook
