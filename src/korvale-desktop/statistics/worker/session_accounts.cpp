/*
 * Holds what was told of each agent session's account in one mutex-guarded map and carries it to
 * and from a JSON file. Tellings fill the map, the calls read move its times on, and readers get
 * copies, so none of them touches the map unlocked. Between map and file stand `Document` and
 * `Line`, plain records with the agent as text. A new telling or a pruning raises `generation`,
 * and a save writes only when that differs from `saved`. Until a load has set `file`, a save
 * prunes but writes nothing.
 */
#include "korvale-desktop/statistics/worker/session_accounts.h"

#include <system_error>

#include "diag/logging.h"
#include "korvale-desktop/statistics/worker/live_scan.h"
#include "platform/sys/atomic_file.h"
#include "store/versioned.h"

namespace korvale_desktop::statistics::worker {
namespace {

constexpr std::string_view kTarget = "korvale_desktop::usage";

// One session of the file. The agent goes by its word, so that a word a
// later version adds leaves only that line out.
struct Line {
  std::string agent;
  std::string session;
  std::optional<std::string> account_id;
  std::optional<std::string> label;
  bool per_call = false;
  std::int64_t seen_ms = 0;
};

struct Document {
  static constexpr std::string_view KIND = "usage sessions";
  static constexpr std::uint32_t CURRENT = 1;
  static constexpr std::uint32_t SUPPORTED = 1;
  std::uint32_t schema_version = CURRENT;
  std::vector<Line> sessions;
};

}  // namespace
}  // namespace korvale_desktop::statistics::worker

// Stands outside the worker's namespaces because a template can only be specialised in a namespace
// enclosing it, and ahead of the functions below, whose JSON calls need it.
template <>
struct json::Describe<korvale_desktop::statistics::worker::Line> {
  using T = korvale_desktop::statistics::worker::Line;
  static constexpr auto record = json::record<T>(
      "SessionAccount", json::field("agent", &T::agent), json::field("session", &T::session),
      json::field("account_id", &T::account_id, json::OmitAbsent), json::field("label", &T::label, json::OmitAbsent),
      json::field("per_call", &T::per_call, json::Default | json::OmitDefault), json::field("seen_ms", &T::seen_ms));
};

template <>
struct json::Describe<korvale_desktop::statistics::worker::Document> {
  using T = korvale_desktop::statistics::worker::Document;
  static constexpr auto record = json::record<T>("UsageSessions", json::field("schema_version", &T::schema_version),
                                                 json::field("sessions", &T::sessions, json::Default));
};

namespace korvale_desktop::statistics::worker {
namespace {

// When two lines name the same session, the later one replaces the earlier whole, account and time
// alike.
std::map<SessionKey, SessionAccount> sessions_of(const Document& document) {
  std::map<SessionKey, SessionAccount> out;
  for (const Line& line : document.sessions) {
    const auto agent = ::usage::agent_named(line.agent);
    if (!agent || line.session.empty()) continue;
    // A line with id "a" but no label still yields its session, with its time and no account,
    // which reads as this computer's sign-in.
    SessionAccount told{.seen_ms = line.seen_ms};
    // An account without its id or name is none this file can say.
    if (line.account_id && line.label) told.account = LaunchAccount{*line.account_id, *line.label, line.per_call};
    out.insert_or_assign(SessionKey{*agent, line.session}, std::move(told));
  }
  return out;
}

// Lines follow the map's key order, so equal maps give equal documents.
Document document_of(const std::map<SessionKey, SessionAccount>& sessions) {
  Document document;
  document.sessions.reserve(sessions.size());
  for (const auto& [key, told] : sessions) {
    Line line{.agent = std::string(::usage::name(key.first)), .session = key.second, .seen_ms = told.seen_ms};
    if (told.account) {
      line.account_id = told.account->id;
      line.label = told.account->label;
      line.per_call = told.account->per_call;
    }
    document.sessions.push_back(std::move(line));
  }
  return document;
}

}  // namespace

bool note_session_account(SessionAccounts& accounts, ::usage::Agent agent, std::string session,
                          std::optional<LaunchAccount> account, Telling how, std::int64_t now_ms) {
  std::lock_guard lock(accounts.mutex);
  auto [it, fresh] = accounts.by_session.try_emplace(SessionKey{agent, std::move(session)});
  SessionAccount& told = it->second;
  // A fresh entry counts as a change even when `account` is none and so equals the empty one just
  // made. For a known session on A, seeing it on B changes nothing, launching it on A again
  // neither, and launching it on B replaces A.
  if (!fresh && (how == Telling::Seen || told.account == account)) return false;
  told.account = std::move(account);
  told.seen_ms = now_ms;
  ++accounts.generation;
  return true;
}

// Gathers labels, not ids: two per-call accounts of one label come out as one name.
std::set<std::string, std::less<>> per_call_accounts(SessionAccounts& accounts) {
  std::lock_guard lock(accounts.mutex);
  std::set<std::string, std::less<>> out;
  for (const auto& [key, told] : accounts.by_session) {
    if (told.account && told.account->per_call) out.insert(told.account->label);
  }
  return out;
}

std::pair<std::map<SessionKey, SessionAccount>, std::uint64_t> told_sessions(SessionAccounts& accounts) {
  std::lock_guard lock(accounts.mutex);
  // Copied under one lock, so no telling can fall between the map and its generation.
  return {accounts.by_session, accounts.generation};
}

std::expected<std::map<SessionKey, SessionAccount>, json::Error> read_session_accounts(std::string_view bytes) {
  auto document = json::read<Document>(bytes);
  if (!document) return std::unexpected(std::move(document.error()));
  return sessions_of(*document);
}

std::string session_accounts_text(const std::map<SessionKey, SessionAccount>& sessions) {
  return json::write_pretty(document_of(sessions));
}

void load_session_accounts(SessionAccounts& accounts, const std::filesystem::path& file) {
  auto loaded = store::versioned::load<Document>(file);
  std::map<SessionKey, SessionAccount> sessions;
  if (!loaded) {
    diag::warn(kTarget, "usage sessions not read", {{"file", file}, {"error", loaded.error().text()}});
  } else if (*loaded) {
    sessions = sessions_of((*loaded)->document);
  }
  // A file of a later version is read, never written over.
  const bool newer = loaded && *loaded && (*loaded)->newer;
  // Taken only after the file was read, so disk work holds up no canvas. `generation` stays as it
  // is: what came from the file needs no writing back.
  std::lock_guard lock(accounts.mutex);
  // What a canvas told before the file was read stands.
  for (auto& [key, told] : sessions) accounts.by_session.try_emplace(key, std::move(told));
  if (!newer) accounts.file = file;
}

void saw_calls(SessionAccounts& accounts, const std::map<SessionKey, std::int64_t>& latest) {
  if (latest.empty()) return;
  std::lock_guard lock(accounts.mutex);
  for (const auto& [key, at] : latest) {
    // A session never told is passed over. An entry made here would have no account and make a
    // later `Seen` telling lose.
    const auto it = accounts.by_session.find(key);
    // Never moves back: told at 500 with a call read at 300, it stays 500.
    if (it != accounts.by_session.end()) it->second.seen_ms = std::max(it->second.seen_ms, at);
  }
}

void save_session_accounts(SessionAccounts& accounts, std::int64_t now_ms) {
  std::map<SessionKey, SessionAccount> sessions;
  std::filesystem::path file;
  std::uint64_t generation = 0;
  {
    std::lock_guard lock(accounts.mutex);
    // A session exactly `kLookBackMs` old is still kept. Dropping one raises the generation, say
    // from 4 to 5 with 4 saved, so the file loses it too.
    const auto dropped = std::erase_if(accounts.by_session,
                                       [&](const auto& entry) { return now_ms - entry.second.seen_ms > kLookBackMs; });
    if (dropped > 0) ++accounts.generation;
    if (!accounts.file || accounts.saved == accounts.generation) return;
    // Copied so that the write below runs without the lock.
    sessions = accounts.by_session;
    file = *accounts.file;
    generation = accounts.generation;
  }
  if (auto written = sys::write_private(file, session_accounts_text(sessions)); !written) {
    diag::warn(kTarget, "usage sessions not written", {{"file", file}, {"error", written.error().text()}});
    // `saved` stays behind, so the next save tries again.
    return;
  }
  std::lock_guard lock(accounts.mutex);
  // Marks the generation copied, not the current one: a session told during the write leaves the
  // two apart, and the next save writes it. The maximum keeps a slower, older save from setting
  // the mark back.
  accounts.saved = std::max(accounts.saved, generation);
}

}  // namespace korvale_desktop::statistics::worker
