#include "korvale-desktop/crew/accounts/accounts_file.h"

#include <fmt/format.h>

#include <variant>
#include <vector>

#include "diag/logging.h"
#include "platform/json/json.h"
#include "store/file_io.h"
#include "store/versioned.h"

namespace korvale_desktop::crew::accounts {
namespace {

constexpr std::string_view kLog = "korvale_desktop::crew::accounts";

// The file's form of a document, types of this file's own so that their
// JSON descriptions do not meet the reader's.
struct FileOwnFolder {};
struct FileKeyPool {
  uint32_t keys = 0;
  bool rotate_on_limit = true;
};
struct FileEndpoint {
  std::string base_url;
};
using FileCredential = std::variant<FileOwnFolder, FileKeyPool, FileEndpoint>;
struct FileAccount {
  std::string id;
  std::string preset;
  std::string label;
  FileCredential credential;
};
struct FileDoc {
  uint32_t schema_version = kSchemaVersion;
  std::vector<FileAccount> accounts;
};

FileCredential file_form(const agents::accounts::Credential& credential) {
  if (const auto* pool = std::get_if<agents::accounts::KeyPool>(&credential)) {
    return FileKeyPool{pool->keys, pool->rotate_on_limit};
  }
  if (const auto* endpoint = std::get_if<agents::accounts::Endpoint>(&credential)) {
    return FileEndpoint{endpoint->base_url};
  }
  return FileOwnFolder{};
}

}  // namespace
}  // namespace korvale_desktop::crew::accounts

namespace aa = korvale_desktop::crew::accounts;

template <>
struct json::Describe<aa::FileOwnFolder> {
  static constexpr auto record = json::record<aa::FileOwnFolder>("OwnFolder");
};

template <>
struct json::Describe<aa::FileKeyPool> {
  using T = aa::FileKeyPool;
  static constexpr auto record = json::record<T>("KeyPool", json::field("keys", &T::keys),
                                                 json::field("rotate_on_limit", &T::rotate_on_limit));
};

template <>
struct json::Describe<aa::FileEndpoint> {
  using T = aa::FileEndpoint;
  static constexpr auto record = json::record<T>("Endpoint", json::field("base_url", &T::base_url));
};

template <>
struct json::Describe<aa::FileCredential> {
  static constexpr auto tagged = json::internally_tagged<aa::FileCredential>(
      "Credential", "type", json::alt<aa::FileOwnFolder>("own_folder").carrying_object(),
      json::alt<aa::FileKeyPool>("key_pool"), json::alt<aa::FileEndpoint>("endpoint"));
};

template <>
struct json::Describe<aa::FileAccount> {
  using T = aa::FileAccount;
  static constexpr auto record =
      json::record<T>("AgentAccount", json::field("id", &T::id), json::field("preset", &T::preset),
                      json::field("label", &T::label), json::field("credential", &T::credential));
};

template <>
struct json::Describe<aa::FileDoc> {
  using T = aa::FileDoc;
  static constexpr auto record = json::record<T>("AccountsDoc", json::field("schema_version", &T::schema_version),
                                                 json::field("accounts", &T::accounts));
};

template <>
struct json::Describe<aa::KeyRecord> {
  using T = aa::KeyRecord;
  static constexpr auto record =
      json::record<T>("KeyInUse", json::field("account", &T::account), json::field("index", &T::index));
};

namespace korvale_desktop::crew::accounts {

ReadAccounts read_accounts(const std::filesystem::path& state_root) {
  using Outcome = ReadAccounts::Outcome;
  const std::filesystem::path path = state_root / kAccountsFile;
  auto bytes = store::read_file(path);
  if (!bytes) {
    // There but unreadable (its mode, a folder in its place): what it holds
    // is unknown, so it must not be written over.
    return {Outcome::KeptInPlace, {}, false,
            fmt::format("Your agent accounts could not be read ({}); {} is kept as it is and no account can be "
                        "added or removed until it can be read.",
                        bytes.error().text(), kAccountsFile)};
  }
  if (!*bytes) return {};
  auto doc = agents::accounts::AccountsDoc::parse(**bytes);
  if (doc) {
    const bool newer = doc->schema_version > kSchemaVersion;
    std::optional<std::string> notice;
    if (newer) {
      notice = fmt::format(
          "Your agent accounts were written by a newer version of Korvale: they are used as they are, but no account "
          "can be added or removed until Korvale is updated.");
    }
    return {Outcome::Read, std::move(*doc), newer, std::move(notice)};
  }
  diag::warn(kLog, "agent accounts ignored", {{"error", agents::accounts::AccountError::unreadable(doc.error().text()).text()}});
  auto moved = store::quarantine(path);
  if (!moved) {
    return {Outcome::KeptInPlace, {}, false,
            fmt::format("Your agent accounts could not be read ({}) nor moved aside ({}); {} is kept as it is and no "
                        "account can be added or removed until it is mended.",
                        doc.error().text(), moved.error().text(), kAccountsFile)};
  }
  return {Outcome::MovedAside, {}, false,
          fmt::format("Your agent accounts could not be read ({}); the file was kept as {}.", doc.error().text(),
                      moved->filename().string())};
}

std::optional<std::string> save_refusal(const ReadAccounts& read) {
  if (read.outcome == ReadAccounts::Outcome::KeptInPlace) {
    return fmt::format("the accounts were not saved: {} could not be read and is kept as it is", kAccountsFile);
  }
  if (read.newer) {
    return fmt::format(
        "the accounts were not saved: {} was written by a newer version of Korvale and is kept as it is; update "
        "Korvale to change accounts",
        kAccountsFile);
  }
  return std::nullopt;
}

std::string accounts_text(const agents::accounts::AccountsDoc& doc) {
  FileDoc out{doc.schema_version, {}};
  for (const auto& account : doc.accounts) {
    out.accounts.push_back({account.id, account.preset, account.label, file_form(account.credential)});
  }
  return json::write_pretty(out);
}

KeysInUse read_keys(const std::filesystem::path& state_root, std::optional<std::string>* notice) {
  const std::filesystem::path path = state_root / kKeysFile;
  auto bytes = store::read_file(path);
  if (bytes && !*bytes) return {};
  std::string why;
  if (bytes) {
    auto keys = json::read<KeysInUse>(**bytes);
    if (keys) return std::move(*keys);
    why = keys.error().text();
  } else {
    why = bytes.error().text();
  }
  diag::warn(kLog, "keys in use ignored", {{"error", why}});
  auto moved = store::quarantine(path);
  std::string said = moved ? fmt::format("Which key each agent terminal was on could not be read ({}); the file was "
                                         "kept as {}.",
                                         why, moved->filename().string())
                           : fmt::format("Which key each agent terminal was on could not be read ({}) nor moved aside "
                                         "({}).",
                                         why, moved.error().text());
  if (notice) *notice = std::move(said);
  return {};
}

KeysInUse parse_keys(std::string_view bytes) {
  auto keys = json::read<KeysInUse>(bytes);
  if (!keys) return {};
  return std::move(*keys);
}

std::string keys_text(const KeysInUse& keys) { return json::write_pretty(keys); }

}  // namespace korvale_desktop::crew::accounts
