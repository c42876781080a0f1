/*
 * Compares a canvas document with the host's copy of it, pushes the local one when the last
 * agreement allows, and turns the result into a step for the caller. The host's copy goes through
 * normal_form, and both sides through comparable, before same judges them. The pass functions keep
 * no state: they work from their arguments and return a Result. The tick functions share one
 * RemoteSyncState in the order due, start, pass, finish. start or start_keep_mine sets in_flight
 * and finish clears it, and due refuses a new pass in between.
 */
#include "app_core/remote_sync/remote_sync.h"

#include <algorithm>

#include "platform/errors/try.h"
#include "platform/text/utf8.h"

namespace app_core::remote_sync {
namespace {

// The host's copy in normal form, or none when it is absent or is no
// canvas document this build can read.
std::optional<json::Tree> normal_form(const std::optional<json::Tree>& document) {
  // A JSON null counts as absent, just like an empty optional.
  if (!document || document->is_null()) return std::nullopt;
  auto read = model::workspace::from_value(*document);
  if (!read) return std::nullopt;
  return model::workspace::to_value(*read);
}

// Folds only A to Z, whatever the locale; other bytes must match exactly, and texts of different
// length are unequal.
bool ascii_iequal(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return lower(x) == lower(y);
  });
}

}  // namespace

bool operator==(const Synced& a, const Synced& b) { return a.revision == b.revision && same(a.document, b.document); }

json::Tree comparable(const json::Tree& document) {
  json::Tree copy = document;
  // Only the top-level member goes; a "viewport" nested deeper still takes part in the comparison.
  if (copy.is_object()) copy.erase("viewport");
  return copy;
}

bool same(const json::Tree& a, const json::Tree& b) {
  if (a.is_object() && b.is_object()) {
    // With equal sizes and unique keys, finding each member of a in b is enough; b cannot hold an
    // extra one.
    if (a.size() != b.size()) return false;
    for (const auto& [key, value] : a.items()) {
      auto other = b.find(key);
      if (other == b.end() || !same(value, *other)) return false;
    }
    return true;
  }
  if (a.is_array() && b.is_array()) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
      if (!same(a[i], b[i])) return false;
    }
    return true;
  }
  return a == b;
}

json::Tree normalized(json::Tree document) {
  // The document is not moved into the check, so it is still whole when it has to be returned as
  // it came.
  auto normal = normal_form(document);
  return normal ? std::move(*normal) : std::move(document);
}

std::string host_id(std::string_view text) {
  std::string id;
  id.reserve(text.size());
  for (size_t at = 0; at < text.size();) {
    const auto decoded = text::decode(text, at);
    const char32_t c = decoded.code_point;
    const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
    // Kept characters are ASCII, so the cast loses nothing. A two-byte character gives one "_"
    // because the loop advances by the decoded length, not by a byte.
    id.push_back(kept ? static_cast<char>(c) : '_');
    at += decoded.length;
  }
  return id;
}

std::expected<std::string, json::Error> encode_synced(const Synced& synced) {
  json::Tree record = json::Tree::object();
  record["revision"] = synced.revision;
  record["document"] = synced.document;
  return json::write(record);
}

std::expected<Synced, json::Error> decode_synced(std::string_view text) {
  auto unread = [](std::string why) { return std::unexpected(json::Error{std::move(why), std::nullopt}); };
  auto tree = TRY(json::parse_tree(text));
  // These point into tree, which stays alive until the returned Synced has copied the document.
  const json::Tree* revision = nullptr;
  const json::Tree* document = nullptr;
  if (tree.is_object()) {
    auto r = tree.find("revision");
    auto d = tree.find("document");
    if (r == tree.end()) return unread("missing field `revision`");
    if (d == tree.end()) return unread("missing field `document`");
    revision = &*r;
    document = &*d;
  } else if (tree.is_array() && tree.size() == 2) {
    revision = &tree[0];
    document = &tree[1];
  } else {
    return unread("invalid type: expected struct Synced");
  }
  // A non-negative number may be held as signed or unsigned, so both are taken; -1 and fractions
  // are refused before the conversion to 64 unsigned bits.
  if (!revision->is_number_unsigned() && !(revision->is_number_integer() && revision->get<std::int64_t>() >= 0)) {
    return unread("invalid type for `revision`: expected u64");
  }
  return Synced{revision->get<std::uint64_t>(), *document};
}

Result run_pass(const json::Tree& local, const std::optional<Synced>& synced, const Load& load, const Push& push) {
  // Used for comparing and for the recorded agreement; the push itself sends local, viewport
  // included.
  const json::Tree mine = comparable(local);
  auto loaded = TRY(load());
  std::uint64_t revision = loaded.revision;
  std::optional<json::Tree> host = normal_form(loaded.document);
  for (int pushes = 0;; ++pushes) {
    std::uint64_t base = 0;  // an absent copy is replaced from nothing
    if (host) {
      // Checked before the agreement is looked at, so equal copies end in step without a push even
      // when the record was lost or both sides made the same change.
      if (same(comparable(*host), mine)) return outcome::InStep{Synced{revision, mine}};
      if (!synced) return outcome::BothChanged{revision, std::move(*host)};
      // A raised revision means the host's copy moved. With synced at 3 and the host at 5, an
      // unchanged local document gives HostNewer and a changed one BothChanged. Equal revisions
      // leave only the local copy changed, so it is pushed with that base.
      if (revision != synced->revision) {
        if (same(mine, synced->document)) return outcome::HostNewer{revision, std::move(*host)};
        return outcome::BothChanged{revision, std::move(*host)};
      }
      base = revision;
    }
    // Tested after the comparisons, so the copy that came with the last conflict is still judged
    // before the pass gives up.
    if (pushes == kMostPushes) return std::unexpected(Error::other(std::string(kKeptChanging)));
    auto pushed = push(local, base);
    if (auto* saved = std::get_if<push_result::Saved>(&pushed)) return outcome::InStep{Synced{saved->revision, mine}};
    if (auto* failed = std::get_if<push_result::Failed>(&pushed)) return std::unexpected(std::move(failed->error));
    // The conflict carries the host's present copy, so the next round decides from it without a
    // second load.
    auto& conflict = std::get<push_result::Conflict>(pushed);
    revision = conflict.revision;
    host = normal_form(conflict.document);
  }
}

Result keep_mine_pass(const json::Tree& local, const Push& push) {
  // No base means no revision check, so a conflict here is a refusal and ends as an error of kind
  // Other, which finish turns into a warning.
  auto pushed = push(local, std::nullopt);
  if (auto* saved = std::get_if<push_result::Saved>(&pushed)) {
    return outcome::InStep{Synced{saved->revision, comparable(local)}};
  }
  if (auto* failed = std::get_if<push_result::Failed>(&pushed)) return std::unexpected(std::move(failed->error));
  return std::unexpected(Error::other(std::string(kRefusedCopy)));
}

Dropped adopted(model::WorkspaceDocument& document) {
  Dropped dropped;
  for (auto& node : document.nodes) {
    if (node.host) {
      node.host.reset();
      dropped.changed = true;
    }
  }
  // Has to come before the exchange, which empties the list.
  if (!document.hosts.empty()) dropped.changed = true;
  dropped.hosts = std::exchange(document.hosts, {});
  return dropped;
}

bool due(RemoteSyncState& state, const TickFacts& facts) {
  // Recorded before any early return, so the next tick compares with this one even if no pass
  // could start now.
  const std::uint64_t previous = std::exchange(state.seen_changes, facts.changes);
  if (facts.asking || !facts.writable || !facts.connected || state.in_flight) return false;
  if (state.refused_at == facts.generation) return false;
  const bool first_on_connection = state.pushed_at != facts.generation;
  // The first pass on a connection does not wait for edits to pause. Later ones need a count equal
  // to the previous tick's and not yet settled: seen 5, now 5, settled 4 is due; now 6 is not.
  return first_on_connection || (facts.changes == previous && facts.changes != state.settled_changes);
}

bool start(RemoteSyncState& state, const TickFacts& facts, const json::Tree& document) {
  // A new connection forgets the put-off revision and runs a pass even if the document matches the
  // last agreement, since the host may have changed meanwhile.
  if (state.pushed_at != facts.generation) {
    state.decided.reset();
  } else if (state.synced && same(comparable(document), state.synced->document)) {
    state.settled_changes = facts.changes;
    return false;
  }
  state.in_flight = true;
  state.pushed_at = facts.generation;
  state.pushed_changes = facts.changes;
  return true;
}

void start_keep_mine(RemoteSyncState& state, std::uint64_t changes) {
  state.in_flight = true;
  state.pushed_changes = changes;
}

Step finish(RemoteSyncState& state, Result result) {
  state.in_flight = false;
  // Settles the count taken when the pass started, not the current one, so edits made during the
  // pass are still unsettled. Failures settle too, so the same failing document is not pushed
  // again on every tick.
  state.settled_changes = state.pushed_changes;
  if (!result) {
    switch (result.error().kind) {
      case Error::Kind::NoDocuments:
        state.refused_at = state.pushed_at;
        return step::Nothing{};
      case Error::Kind::NotConnected:
      case Error::Kind::ReadOnly:
        // With pushed_at empty, the next tick that is connected and writable counts as the first
        // on its connection.
        state.pushed_at.reset();
        return step::Nothing{};
      case Error::Kind::Other:
        break;
    }
    return step::Warn{std::move(result.error().message)};
  }
  if (auto* in_step = std::get_if<outcome::InStep>(&*result)) {
    // Copied here, because the next line moves the same value into the step.
    state.synced = in_step->synced;
    return step::Store{std::move(in_step->synced)};
  }
  if (auto* newer = std::get_if<outcome::HostNewer>(&*result)) {
    return step::Adopt{newer->revision, std::move(newer->document)};
  }
  auto& both = std::get<outcome::BothChanged>(*result);
  // Only the exact revision is silenced: after putting off 4, a conflict at 5 asks again. An empty
  // decided matches no revision.
  if (state.decided == both.revision) return step::Nothing{};
  return step::Ask{both.revision, std::move(both.document)};
}

void put_off(RemoteSyncState& state, std::uint64_t revision) { state.decided = revision; }

bool kept_by_this_computer(std::string_view remote_host) { return ascii_iequal(remote_host, "localhost"); }

bool kept_by_this_computer(const model::RemoteBinding& binding) {
  return !binding.ssh.user && !binding.ssh.port && kept_by_this_computer(binding.ssh.host_alias);
}

}  // namespace app_core::remote_sync
