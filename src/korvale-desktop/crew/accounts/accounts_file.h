#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "agents/accounts/accounts_doc.h"

// The two files of the accounts store in the state folder, both written
// whole, pretty with a two-space indent and no final line feed:
//
//   "agent-accounts.json": {"schema_version": 1, "accounts": [...]}, each
//     account as "id", "preset", "label", "credential" (its "type" first);
//     names, kinds and key counts only, never a secret.
//   "agent-keys.json": the pool key each agent terminal was given, by peer
//     id in byte order: {"canvas-a:7": {"account": "claude-code-1", "index": 2}}.
namespace korvale_desktop::crew::accounts {

inline constexpr std::string_view kAccountsFile = "agent-accounts.json";
inline constexpr std::string_view kKeysFile = "agent-keys.json";
// The newest accounts file this build writes; a newer one is read and used
// but never written over.
inline constexpr uint32_t kSchemaVersion = 1;

struct KeyRecord {
  std::string account;
  uint32_t index = 0;
  friend bool operator==(const KeyRecord&, const KeyRecord&) = default;
};
using KeysInUse = std::map<std::string, KeyRecord, std::less<>>;

struct ReadAccounts {
  enum class Outcome {
    Absent,       // no file: nothing stored
    Read,         // `doc` is the file's
    MovedAside,   // did not parse, and was moved aside: a save writes afresh
    KeptInPlace,  // there, but could not be read or moved aside: never to be saved over
  };
  Outcome outcome = Outcome::Absent;
  agents::accounts::AccountsDoc doc;
  bool newer = false;  // read, from a newer build: never to be saved over
  // What the user is told about the file, if anything.
  std::optional<std::string> notice;
};

// Reads "agent-accounts.json" in `state_root`. A file that does not parse is
// logged ("agent accounts ignored") and moved aside as
// "agent-accounts.json.unreadable-<seconds>.bak".
ReadAccounts read_accounts(const std::filesystem::path& state_root);

std::string accounts_text(const agents::accounts::AccountsDoc& doc);

// The keys in use in `state_root`; nothing for a missing file. One that
// cannot be read or does not parse gives nothing too, but is moved aside
// first, so that the next save never writes an empty map over it; `notice`
// then says so.
KeysInUse read_keys(const std::filesystem::path& state_root, std::optional<std::string>* notice = nullptr);
// The same from the file's bytes.
KeysInUse parse_keys(std::string_view bytes);

std::string keys_text(const KeysInUse& keys);

// Why a save must not write the file, for a read that says so; none when
// saving is safe.
std::optional<std::string> save_refusal(const ReadAccounts& read);

}  // namespace korvale_desktop::crew::accounts
