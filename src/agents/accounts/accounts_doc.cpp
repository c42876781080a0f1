#include "agents/accounts/accounts_doc.h"

#include <algorithm>

#include "platform/json/json.h"
#include "platform/json/repeated.h"

namespace agents::accounts {
namespace {

// The document as it stands in the file: both spellings of the version
// member are read so that giving both can be refused.
struct StoredDoc {
  std::optional<uint32_t> schema_version;
  std::vector<AgentAccount> accounts;
  std::optional<uint32_t> version;
};

// Where the later of the two version members stands (the array form has
// no names: its start).
json::Position second_version_at(const json::Document& doc) {
  const json::Node& root = doc.node(doc.root());
  uint32_t at = root.begin;
  if (root.kind == json::Kind::Object) {
    json::NodeId key = doc.first_child(doc.root());
    for (uint32_t i = 0; i < root.count; ++i) {
      const std::string name = doc.string(key);
      if (name == "version" || name == "schema_version") at = doc.node(key).begin;
      key = doc.node(doc.node(key).next).next;
    }
  }
  return doc.position_of(at);
}

}  // namespace
}  // namespace agents::accounts

template <>
struct json::Describe<agents::accounts::OwnFolder> {
  using T = agents::accounts::OwnFolder;
  static constexpr auto record = json::record<T>("OwnFolder");
};

template <>
struct json::Describe<agents::accounts::KeyPool> {
  using T = agents::accounts::KeyPool;
  static constexpr auto record = json::record<T>("KeyPool", json::field("keys", &T::keys),
                                                 json::field("rotate_on_limit", &T::rotate_on_limit, json::Default));
};

template <>
struct json::Describe<agents::accounts::Endpoint> {
  using T = agents::accounts::Endpoint;
  static constexpr auto record = json::record<T>("Endpoint", json::field("base_url", &T::base_url));
};

template <>
struct json::Describe<agents::accounts::Credential> {
  using N = agents::accounts::Credential;
  static constexpr auto tagged = json::internally_tagged<N>(
      "Credential", "type", json::alt<agents::accounts::OwnFolder>("own_folder").carrying_object(),
      json::alt<agents::accounts::KeyPool>("key_pool"), json::alt<agents::accounts::Endpoint>("endpoint"));
};

template <>
struct json::Describe<agents::accounts::AgentAccount> {
  using T = agents::accounts::AgentAccount;
  static constexpr auto record =
      json::record<T>("AgentAccount", json::field("id", &T::id), json::field("preset", &T::preset),
                      json::field("label", &T::label), json::field("credential", &T::credential));
};

// In the array form the version comes first and the accounts second; the
// alias, last, is never given there.
template <>
struct json::Describe<agents::accounts::StoredDoc> {
  using T = agents::accounts::StoredDoc;
  static constexpr auto record =
      json::record<T>("AccountsDoc", json::field("schema_version", &T::schema_version, json::OmitAbsent),
                      json::field("accounts", &T::accounts, json::Default),
                      json::field("version", &T::version, json::OmitAbsent))
          .with_array_form();
};

namespace agents::accounts {

std::expected<AccountsDoc, json::Error> AccountsDoc::parse(std::string_view bytes) {
  auto stored = json::read<StoredDoc>(bytes);
  if (!stored) return std::unexpected(std::move(stored.error()));
  auto parsed = json::Document::parse(bytes);
  if (!parsed) return std::unexpected(std::move(parsed.error()));
  if (auto error = json::repeated_member(*parsed, parsed->root())) return std::unexpected(std::move(*error));
  if (auto error = json::empty_array_form(*parsed)) return std::unexpected(std::move(*error));
  if (stored->schema_version && stored->version) {
    return std::unexpected(
        json::Error{"duplicate field `schema_version` (also given as `version`)", second_version_at(*parsed)});
  }
  AccountsDoc doc;
  doc.schema_version = stored->schema_version.value_or(stored->version.value_or(1));
  for (AgentAccount& account : stored->accounts) {
    if (check(account)) doc.accounts.push_back(std::move(account));
  }
  return doc;
}

std::expected<std::size_t, json::Error> AccountsDoc::stored_count(std::string_view bytes) {
  if (auto doc = parse(bytes); !doc) return std::unexpected(std::move(doc.error()));
  return json::read<StoredDoc>(bytes)->accounts.size();
}

const AgentAccount* AccountsDoc::get(std::string_view id) const {
  const auto found = std::find_if(accounts.begin(), accounts.end(), [&](const AgentAccount& a) { return a.id == id; });
  return found == accounts.end() ? nullptr : &*found;
}

}  // namespace agents::accounts
