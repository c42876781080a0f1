#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// One security-relevant action, as the audit log records it: a kind and an
// ordered list of fields. Actions are only made by the factories below, one
// per kind, so every record of a kind has the same fields in the same order
// (an optional field is left out when absent).
//
// Fields never carry secrets or contents: raw terminal input is recorded by
// its size, a pairing by the first characters of its public id, a host key
// by its fingerprint.
namespace audit {

class Action {
 public:
  struct Field {
    std::string name;
    std::string json;  // the value, already encoded
    friend bool operator==(const Field&, const Field&) = default;
  };

  // A task went from one agent to another on a canvas.
  static Action task_sent(std::string_view canvas, std::string_view from, std::string_view to, std::string_view task);
  // Raw keystrokes were typed into another agent's terminal; `bytes` counts them.
  static Action raw_input_sent(std::string_view canvas, std::string_view from, std::string_view to, uint64_t bytes);
  static Action remote_host_refused(std::string_view host, std::string_view reason);
  // A task crossed from one host to another; `by` is who relayed it
  // ("service", "desktop") when known.
  static Action cross_host_task(std::string_view canvas, std::string_view task, std::string_view from_host,
                                std::string_view to_host, bool result, std::optional<std::string_view> by);
  static Action managed_policy(bool readable);
  static Action git_sync(std::string_view canvas, std::string_view host, std::string_view direction, bool ok);
  static Action launch_refused(std::string_view agent, std::string_view preset, std::string_view reason);
  static Action agent_changed_canvas(std::string_view agent, std::string_view change);
  static Action companion_answered(std::string_view item, bool approved);
  static Action companion_prompted(std::string_view agent);
  static Action agent_launched(std::string_view agent, std::string_view preset, bool skip_permissions, bool read_only);
  static Action agent_stopped(std::string_view agent, std::string_view canvas, std::string_view place);
  // `canvas` is "{host}:{canvas}"; `key` the host key's fingerprint.
  static Action host_attached(std::string_view canvas, std::string_view host, std::string_view key);
  static Action remote_host_opened(std::string_view host);
  static Action role_rules(std::string_view role, bool read_only, bool ask_permissions);
  // Only the first 12 characters of the pairing id are kept.
  static Action companion_paired(std::string_view pairing_id);
  static Action companion_unpaired(std::string_view pairing_id);
  static Action sync_turned_on();
  static Action sync_turned_off();
  static Action signed_in();
  static Action signed_out();
  static Action usage_stats_turned_on();
  static Action usage_stats_turned_off();
  static Action usage_stats_exported(std::optional<std::string_view> project);
  static Action usage_stats_deleted(std::optional<std::string_view> project);
  static Action telemetry_consent(bool heartbeat, bool usage);

  const std::string& kind() const { return kind_; }
  const std::vector<Field>& fields() const { return fields_; }

  // {"kind":"…", then the fields in order}.
  std::string to_json() const;

  friend bool operator==(const Action&, const Action&) = default;

 private:
  explicit Action(std::string_view kind) : kind_(kind) {}
  Action&& with_text(std::string_view name, std::string_view value) &&;
  Action&& with_flag(std::string_view name, bool value) &&;
  Action&& with_count(std::string_view name, uint64_t value) &&;
  Action&& with_optional(std::string_view name, std::optional<std::string_view> value) &&;

  std::string kind_;
  std::vector<Field> fields_;
};

}  // namespace audit
