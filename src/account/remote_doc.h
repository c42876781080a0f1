#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "platform/json/describe.h"
#include "platform/json/error.h"
#include "platform/json/tree_fwd.h"

// One settings document as the cloud service holds it. The service only
// ever sees the sealed blob; an empty blob is a deletion.
namespace account {

struct RemoteDoc {
  std::string name;
  std::uint64_t updated_ms = 0;
  std::string blob;
  std::uint64_t seq = 0;  // the service's own order; carried, not used
  friend bool operator==(const RemoteDoc&, const RemoteDoc&) = default;
};

// What one list call answers: the documents in the service's order and the
// cursor to send next time.
struct SyncListing {
  std::vector<RemoteDoc> docs;
  std::uint64_t cursor = 0;
};

// An answer of the list call read strictly: an object with "docs" (each a
// complete document) and a non-negative integer "cursor"; anything else is
// none.
std::expected<SyncListing, json::Error> listing_from_tree(const json::Tree& value);
std::expected<RemoteDoc, json::Error> remote_doc_from_tree(const json::Tree& value);

}  // namespace account

template <>
struct json::Describe<account::RemoteDoc> {
  using T = account::RemoteDoc;
  static constexpr auto record =
      json::record<T>("RemoteDoc", json::field("name", &T::name), json::field("updated_ms", &T::updated_ms),
                      json::field("blob", &T::blob), json::field("seq", &T::seq));
};

template <>
struct json::Describe<account::SyncListing> {
  using T = account::SyncListing;
  static constexpr auto record =
      json::record<T>("SyncListing", json::field("docs", &T::docs), json::field("cursor", &T::cursor));
};
