// The account each agent session was launched on, as the canvases read it
// from their nodes' launch records (the session a node started, and the
// account that start used). The live scan stamps every call of a session
// with it, wherever its transcript lies: an agent on an endpoint or a pool
// of keys writes in the computer's own folders, and its calls are still its
// account's. Kept in "usage-sessions.json" in the state folder, so that a
// session counts under its account after a restart and after its node or
// layer is gone; a session neither told nor read a call of in the meter's
// eight days is dropped when the file is written.
//
//   note_session_account(accounts, Agent::ClaudeCode, session, LaunchAccount{id, "Standin", true},
//                        Telling::Launched, now_ms);
//   load_session_accounts(accounts, state / kSessionAccountsFile);   // at start-up
//   save_session_accounts(accounts, now_ms);                         // by the scan, after a pass
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/json/json.h"
#include "usage/sample/sample.h"

namespace korvale_desktop::statistics::worker {

inline constexpr std::string_view kSessionAccountsFile = "usage-sessions.json";

// An agent account a session was launched on.
struct LaunchAccount {
  std::string id;
  std::string label;
  // An endpoint or a pool of keys: billed by the call, so no five-hour
  // window of a subscription.
  bool per_call = false;
  friend bool operator==(const LaunchAccount&, const LaunchAccount&) = default;
};

struct SessionAccount {
  std::optional<LaunchAccount> account;  // none: this computer's sign-in
  std::int64_t seen_ms = 0;              // when it was told, or its latest call read since
  friend bool operator==(const SessionAccount&, const SessionAccount&) = default;
};

using SessionKey = std::pair<::usage::Agent, std::string>;

struct SessionAccounts {
  std::mutex mutex;  // guards every member
  std::map<SessionKey, SessionAccount> by_session;
  std::uint64_t generation = 0;  // raised by every change
  // Where they are kept, and the generation written there last; none: kept
  // in memory only.
  std::optional<std::filesystem::path> file;
  std::uint64_t saved = 0;
};

// How a canvas learnt of a session.
enum class Telling : std::uint8_t {
  // The node's own session, which its launch record ties to this account:
  // it replaces what was told before (a session started again, never used,
  // on another account).
  Launched,
  // An earlier session of the node, or one its host announced: told only
  // when nothing was told of it, since it may have run on an account the
  // node has left.
  Seen,
};

// Records the account of `session`; false when it changed nothing.
bool note_session_account(SessionAccounts& accounts, ::usage::Agent agent, std::string session,
                          std::optional<LaunchAccount> account, Telling how, std::int64_t now_ms);
// The names of the per-call accounts told, under their lock.
std::set<std::string, std::less<>> per_call_accounts(SessionAccounts& accounts);
// A copy of what was told, and its generation, under their lock.
std::pair<std::map<SessionKey, SessionAccount>, std::uint64_t> told_sessions(SessionAccounts& accounts);

// Moves the sessions' times on to the latest of their calls just read.
void saw_calls(SessionAccounts& accounts, const std::map<SessionKey, std::int64_t>& latest);

// ---- the file

// The file's lines, as read; a line of another version's agent word is
// left out, the rest of the file kept.
std::expected<std::map<SessionKey, SessionAccount>, json::Error> read_session_accounts(std::string_view bytes);
std::string session_accounts_text(const std::map<SessionKey, SessionAccount>& sessions);

// Reads the file into `accounts` and keeps them there from now on. A file
// that does not read is moved aside (and logged), and the accounts start
// empty.
void load_session_accounts(SessionAccounts& accounts, const std::filesystem::path& file);
// Writes the file when something changed since it was last written,
// dropping first the sessions seen longer ago than the meter looks back. A
// write that fails is logged and tried again after the next change.
void save_session_accounts(SessionAccounts& accounts, std::int64_t now_ms);

}  // namespace korvale_desktop::statistics::worker
