#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "model/workspace_document.h"
#include "platform/json/tree.h"

// A canvas kept on a host exists twice: the document file on this computer,
// which the canvas view edits, and the host's copy with the revision the
// host raises on every accepted save. This is the window-free logic that
// keeps the two in step: the comparison form, the record of the last state
// both agreed on, one background pass that compares and pushes, and the
// bookkeeping that decides when a pass is due and what its result means.
//
//   RemoteSyncState s{.workspace_id = host_id(canvas_key), .state_path = ...};
//   if (due(s, facts) && start(s, facts, value))          // on the UI thread
//     result = run_pass(value, s.synced, load, push);     // on a worker
//   std::visit(..., finish(s, std::move(result)));        // back on the UI thread
//
// Nothing here touches a file, a host or a clock: loading and pushing are
// handed in, so the same pass runs against a real hub and in tests.
namespace app_core::remote_sync {

// The state both copies were last known to hold: the host's revision and
// the document then, in comparison form.
struct Synced {
  std::uint64_t revision = 0;
  json::Tree document;
  friend bool operator==(const Synced& a, const Synced& b);
};

// The document without what only the view decides (its top-level
// "viewport"), so that two copies that differ only in their camera are
// equal. Anything that is not an object is its own comparison form.
json::Tree comparable(const json::Tree& document);
// Whether two JSON values are equal, the order of object members playing
// no part.
bool same(const json::Tree& a, const json::Tree& b);
// A host's copy in this build's own form (read as a canvas document and
// written back), so that a copy another version wrote compares fairly;
// unchanged when it does not read as one.
json::Tree normalized(json::Tree document);
// The id a host keeps a canvas under: ASCII letters, digits and "-" kept,
// every other character "_" (as many characters as the text has).
std::string host_id(std::string_view text);

// The sync file: {"revision":n,"document":value}, compact, no line feed;
// the writer's error when the value cannot be written.
std::expected<std::string, json::Error> encode_synced(const Synced& synced);
// Reads it back; the two-element array [revision, document] too. The
// error names what was wrong ("expected struct Synced").
std::expected<Synced, json::Error> decode_synced(std::string_view text);

// Why a pass could not find out, by what the bookkeeping does about it:
// a host that keeps no canvas documents is not asked again on that
// connection, one not connected or attached read-only is asked again on the
// next, and anything else is shown to the user.
struct Error {
  enum class Kind {
    NoDocuments,   // this korvaled does not keep canvas documents
    NotConnected,  // no answer: the host is not connected
    ReadOnly,      // another desktop drives the host
    Other,
  };
  Kind kind = Kind::Other;
  std::string message;  // as shown: "protocol error: this korvaled does not keep canvas documents"

  const std::string& text() const { return message; }
  static Error other(std::string message) { return {Kind::Other, std::move(message)}; }
  friend bool operator==(const Error&, const Error&) = default;
};

// What the host said to a load: its revision and its copy, if any.
struct Loaded {
  std::uint64_t revision = 0;
  std::optional<json::Tree> document;
};
using Load = std::function<std::expected<Loaded, Error>()>;

namespace push_result {
struct Saved {
  std::uint64_t revision = 0;
};
// The host kept another revision; its copy as it sent it.
struct Conflict {
  std::uint64_t revision = 0;
  std::optional<json::Tree> document;
};
struct Failed {
  Error error;
};
}  // namespace push_result
using PushResult = std::variant<push_result::Saved, push_result::Conflict, push_result::Failed>;
// Saves the document on the host when its revision is still the base
// (none: whatever it holds).
using Push = std::function<PushResult(const json::Tree& document, std::optional<std::uint64_t> base)>;

// What one pass found.
namespace outcome {
// Both copies now hold this document at this revision.
struct InStep {
  Synced synced;
  friend bool operator==(const InStep&, const InStep&) = default;
};
// Only the host's copy changed since the last agreement: take it.
struct HostNewer {
  std::uint64_t revision = 0;
  json::Tree document;
  friend bool operator==(const HostNewer&, const HostNewer&) = default;
};
// Both changed since the last agreement, or there never was one: ask.
struct BothChanged {
  std::uint64_t revision = 0;
  json::Tree document;
  friend bool operator==(const BothChanged&, const BothChanged&) = default;
};
}  // namespace outcome
using Outcome = std::variant<outcome::InStep, outcome::HostNewer, outcome::BothChanged>;
// A pass's result: what it found, or why it could not find out.
using Result = std::expected<Outcome, Error>;

inline constexpr std::string_view kKeptChanging = "the host's copy kept changing";
inline constexpr std::string_view kRefusedCopy = "the host refused the copy";
inline constexpr int kMostPushes = 3;

// One sync pass (blocks for as long as `load` and `push` do): compares the
// local document with the host's copy against the last agreement and pushes
// this copy when only it changed, at most three times when the host's copy
// keeps moving under it.
Result run_pass(const json::Tree& local, const std::optional<Synced>& synced, const Load& load, const Push& push);
// "Keep mine": this copy over the host's, whatever it holds.
Result keep_mine_pass(const json::Tree& local, const Push& push);

// The machines a remote canvas may not carry, dropped from a host's copy
// before it is adopted: its `hosts` emptied and every node's machine
// cleared. Gives the bindings dropped and whether anything changed.
struct Dropped {
  std::vector<model::HostBinding> hosts;
  bool changed = false;
};
Dropped adopted(model::WorkspaceDocument& document);

// The sync bookkeeping of one canvas view kept on a host. Generations are
// the home hub's connection numbers; change counts the session's.
struct RemoteSyncState {
  std::optional<std::uint64_t> pushed_at;   // the generation of the last push started
  std::optional<std::uint64_t> refused_at;  // the generation whose host keeps no canvases
  std::optional<std::uint64_t> decided;     // a host revision the user put off
  std::string workspace_id;
  std::filesystem::path state_path;
  std::optional<Synced> synced;
  std::uint64_t seen_changes = 0;
  std::uint64_t pushed_changes = 0;
  std::uint64_t settled_changes = 0;
  bool in_flight = false;
};

// What a heartbeat knows when it looks at the host's copy.
struct TickFacts {
  std::uint64_t changes = 0;     // the session's change count now
  std::uint64_t generation = 0;  // the home hub's connection now
  bool connected = false;
  bool writable = false;  // attached writable, not read-only
  bool asking = false;    // a confirmation waits for the user
};

// Whether this tick may start a pass; records the change count as seen
// either way. The document's value is needed only when it may.
bool due(RemoteSyncState& state, const TickFacts& facts);
// Given the document as a value: whether to start the pass; not when the
// document is already what both agreed on (then it counts as settled).
bool start(RemoteSyncState& state, const TickFacts& facts, const json::Tree& document);
// "Keep mine" started at this change count.
void start_keep_mine(RemoteSyncState& state, std::uint64_t changes);

// What the view does with a finished pass.
namespace step {
struct Nothing {};
// Save it to the sync file; it is the new agreement.
struct Store {
  Synced synced;
};
struct Adopt {
  std::uint64_t revision = 0;
  json::Tree document;
};
struct Ask {
  std::uint64_t revision = 0;
  json::Tree document;
};
// Log it and tell the user: "Not saved on {host}: {error}".
struct Warn {
  std::string error;
};
}  // namespace step
using Step = std::variant<step::Nothing, step::Store, step::Adopt, step::Ask, step::Warn>;
Step finish(RemoteSyncState& state, Result result);

// The user put the conflict about this host revision off.
void put_off(RemoteSyncState& state, std::uint64_t revision);

// Whether a canvas kept on this host is kept by this computer's own
// service: a remote host of "localhost" without user or port, the one
// host this build reaches.
bool kept_by_this_computer(std::string_view remote_host);
bool kept_by_this_computer(const model::RemoteBinding& binding);

}  // namespace app_core::remote_sync
