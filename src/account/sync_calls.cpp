// The two settings-sync calls of the client. The service holds sealed
// blobs only; names go into the path unchanged, as they hold nothing but
// "a"-"z", "0"-"9", "-" and ":".
#include <fmt/format.h>

#include "account/client.h"
#include "platform/errors/try.h"
#include "platform/json/tree.h"

namespace account {

// An array, string or null is turned away before from_tree looks for the described fields.
std::expected<SyncListing, json::Error> listing_from_tree(const json::Tree& value) {
  if (!value.is_object()) return std::unexpected(json::Error{"expected an object", std::nullopt});
  return json::from_tree<SyncListing>(value);
}

std::expected<RemoteDoc, json::Error> remote_doc_from_tree(const json::Tree& value) {
  if (!value.is_object()) return std::unexpected(json::Error{"expected an object", std::nullopt});
  return json::from_tree<RemoteDoc>(value);
}

std::expected<SyncListing, AccountError> Client::sync_list(std::string_view session, std::uint64_t since) const {
  // `since` is the cursor from an earlier listing: 42 asks for "/v1/sync?since=42".
  auto reply = TRY(get_session(session, fmt::format("/v1/sync?since={}", since)));
  const Json value = TRY(answer(std::move(reply), true));
  auto listing = listing_from_tree(value);
  // The reader's own message is dropped, so the caller gets the same bad_answer whichever field
  // was wrong.
  if (!listing) return std::unexpected(AccountError::bad_answer());
  return std::move(*listing);
}

std::expected<RemoteDoc, AccountError> Client::sync_put(std::string_view session, std::string_view name,
                                                        std::uint64_t updated_ms, std::string_view blob) const {
  Json body = Json::object();
  // The name travels in the path, not in the body. An empty blob is sent like any other, since
  // that is how a document is deleted.
  body["updated_ms"] = updated_ms;
  body["blob"] = std::string(blob);
  const Json value = TRY(send_session(session, "PUT", "/v1/sync/" + std::string(name), body));
  // By now the request has been answered, so bad_answer here does not mean that the service
  // refused the document.
  auto doc = remote_doc_from_tree(value);
  if (!doc) return std::unexpected(AccountError::bad_answer());
  return std::move(*doc);
}

}  // namespace account
