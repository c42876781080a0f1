/*
 * Builds audit actions and writes them as JSON. A factory starts a temporary with its kind and,
 * where it has fields, chains the private with_ methods, which append values already encoded as
 * JSON. to_json copies those values out in the order they were added, so the order of calls in a
 * factory is the order of fields in the record. Equality likewise compares the encoded text.
 */
#include "audit/action.h"

#include "platform/json/writer.h"
#include "platform/text/utf8.h"

namespace audit {
namespace {

// Counted in characters, not bytes; a shorter id is kept whole.
constexpr size_t kPairingIdShown = 12;

}  // namespace

// The && qualifier limits this to temporaries and moved actions. It returns a reference to the
// same object, so a chain fills one Action without copying its fields, and the factory's return by
// value moves the result out before the temporary dies. A reference kept beyond the full
// expression would dangle.
Action&& Action::with_text(std::string_view name, std::string_view value) && {
  std::string encoded;
  // The stored text includes its quotes: the value pull is kept as "pull", six characters.
  json::append_quoted(encoded, value);
  fields_.push_back({std::string(name), std::move(encoded)});
  return std::move(*this);
}

Action&& Action::with_flag(std::string_view name, bool value) && {
  // Stored bare, so the record holds a JSON boolean and not a string.
  fields_.push_back({std::string(name), value ? "true" : "false"});
  return std::move(*this);
}

Action&& Action::with_count(std::string_view name, uint64_t value) && {
  // Written as decimal digits without quotes. A reader that keeps numbers as doubles loses
  // exactness above 2^53.
  fields_.push_back({std::string(name), std::to_string(value)});
  return std::move(*this);
}

Action&& Action::with_optional(std::string_view name, std::optional<std::string_view> value) && {
  // Only an absent value is skipped; a present but empty text still gives a field. std::move is
  // just a cast here, so with_text appends to this same object.
  if (value) return std::move(*this).with_text(name, *value);
  return std::move(*this);
}

std::string Action::to_json() const {
  std::string out;
  json::Writer w(out);
  w.begin_object();
  w.key("kind");
  w.string(kind_);
  for (const auto& field : fields_) {
    w.key(field.name);
    // The value was encoded when it was added. Passing it through string() would quote it a second
    // time and turn "c1" into "\"c1\"".
    w.raw(field.json);
  }
  w.end_object();
  return out;
}

Action Action::task_sent(std::string_view canvas, std::string_view from, std::string_view to, std::string_view task) {
  return Action("task_sent")
      .with_text("canvas", canvas)
      .with_text("from", from)
      .with_text("to", to)
      .with_text("task", task);
}

Action Action::raw_input_sent(std::string_view canvas, std::string_view from, std::string_view to, uint64_t bytes) {
  return Action("raw_input_sent")
      .with_text("canvas", canvas)
      .with_text("from", from)
      .with_text("to", to)
      .with_count("bytes", bytes);
}

Action Action::remote_host_refused(std::string_view host, std::string_view reason) {
  return Action("remote_host_refused").with_text("host", host).with_text("reason", reason);
}

// The optional by comes last, so the fields before it keep their places whether or not it is
// there.
Action Action::cross_host_task(std::string_view canvas, std::string_view task, std::string_view from_host,
                               std::string_view to_host, bool result, std::optional<std::string_view> by) {
  return Action("cross_host_task")
      .with_text("canvas", canvas)
      .with_text("task", task)
      .with_text("from_host", from_host)
      .with_text("to_host", to_host)
      .with_flag("result", result)
      .with_optional("by", by);
}

Action Action::managed_policy(bool readable) { return Action("managed_policy").with_flag("readable", readable); }

Action Action::git_sync(std::string_view canvas, std::string_view host, std::string_view direction, bool ok) {
  return Action("git_sync")
      .with_text("canvas", canvas)
      .with_text("host", host)
      .with_text("direction", direction)
      .with_flag("ok", ok);
}

Action Action::launch_refused(std::string_view agent, std::string_view preset, std::string_view reason) {
  return Action("launch_refused").with_text("agent", agent).with_text("preset", preset).with_text("reason", reason);
}

Action Action::agent_changed_canvas(std::string_view agent, std::string_view change) {
  return Action("agent_changed_canvas").with_text("agent", agent).with_text("change", change);
}

Action Action::companion_answered(std::string_view item, bool approved) {
  return Action("companion_answered").with_text("item", item).with_flag("approved", approved);
}

Action Action::companion_prompted(std::string_view agent) {
  return Action("companion_prompted").with_text("agent", agent);
}

Action Action::agent_launched(std::string_view agent, std::string_view preset, bool skip_permissions, bool read_only) {
  return Action("agent_launched")
      .with_text("agent", agent)
      .with_text("preset", preset)
      .with_flag("skip_permissions", skip_permissions)
      .with_flag("read_only", read_only);
}

Action Action::agent_stopped(std::string_view agent, std::string_view canvas, std::string_view place) {
  return Action("agent_stopped").with_text("agent", agent).with_text("canvas", canvas).with_text("place", place);
}

Action Action::host_attached(std::string_view canvas, std::string_view host, std::string_view key) {
  return Action("host_attached").with_text("canvas", canvas).with_text("host", host).with_text("key", key);
}

Action Action::remote_host_opened(std::string_view host) {
  return Action("remote_host_opened").with_text("host", host);
}

Action Action::role_rules(std::string_view role, bool read_only, bool ask_permissions) {
  return Action("role_rules")
      .with_text("role", role)
      .with_flag("read_only", read_only)
      .with_flag("ask_permissions", ask_permissions);
}

Action Action::companion_paired(std::string_view pairing_id) {
  // The id is cut before it is encoded, so the cut cannot split an escape or lose the closing
  // quote: 0123456789abcdefXYZ is stored as "0123456789ab".
  return Action("companion_paired").with_text("pairing", text::first_chars(pairing_id, kPairingIdShown));
}

Action Action::companion_unpaired(std::string_view pairing_id) {
  return Action("companion_unpaired").with_text("pairing", text::first_chars(pairing_id, kPairingIdShown));
}

Action Action::sync_turned_on() { return Action("sync_turned_on"); }
Action Action::sync_turned_off() { return Action("sync_turned_off"); }
Action Action::signed_in() { return Action("signed_in"); }
Action Action::signed_out() { return Action("signed_out"); }
Action Action::usage_stats_turned_on() { return Action("usage_stats_turned_on"); }
Action Action::usage_stats_turned_off() { return Action("usage_stats_turned_off"); }

Action Action::usage_stats_exported(std::optional<std::string_view> project) {
  // Without a project the record holds nothing but its kind, so a reader must not count on the
  // field being there.
  return Action("usage_stats_exported").with_optional("project", project);
}

Action Action::usage_stats_deleted(std::optional<std::string_view> project) {
  return Action("usage_stats_deleted").with_optional("project", project);
}

Action Action::telemetry_consent(bool heartbeat, bool usage) {
  return Action("telemetry_consent").with_flag("heartbeat", heartbeat).with_flag("usage", usage);
}

}  // namespace audit
