#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/json/json.h"

// What a terminal node remembers about the agent it runs: the program
// (preset), the launch options, the agent's own session, and the composer's
// unsent prompt. Plain values compared member by member.
namespace model::node {

namespace preset {
struct Shell {
  friend bool operator==(const Shell&, const Shell&) = default;
};
struct Codex {
  friend bool operator==(const Codex&, const Codex&) = default;
};
struct ClaudeCode {
  friend bool operator==(const ClaudeCode&, const ClaudeCode&) = default;
};
struct OpenCode {
  friend bool operator==(const OpenCode&, const OpenCode&) = default;
};
struct Grok {
  friend bool operator==(const Grok&, const Grok&) = default;
};
struct Antigravity {
  friend bool operator==(const Antigravity&, const Antigravity&) = default;
};
struct CopilotCli {
  friend bool operator==(const CopilotCli&, const CopilotCli&) = default;
};
struct GeminiCli {
  friend bool operator==(const GeminiCli&, const GeminiCli&) = default;
};
// Runs `program` with `arguments`; no built-in manifest has its key.
struct Custom {
  std::string program;
  std::vector<std::string> arguments;
  friend bool operator==(const Custom&, const Custom&) = default;
};
}  // namespace preset

// Which program a terminal runs: a plain shell, one of the seven coding
// agents (each paired with the agent manifest whose id is its key), or a
// custom command line. Written {"kind": "codex"}; Custom adds "program" and
// "arguments".
struct AgentPreset : std::variant<preset::Shell, preset::Codex, preset::ClaudeCode, preset::OpenCode, preset::Grok,
                                  preset::Antigravity, preset::CopilotCli, preset::GeminiCli, preset::Custom> {
  using variant::variant;

  // The tag: "shell", "codex", "claude_code", ... "custom".
  std::string_view key() const;
  // What menus and messages show: "Shell", "Codex", "Claude Code", ...
  std::string_view label() const;
  bool is_custom() const { return std::holds_alternative<preset::Custom>(*this); }

  // The eight presets the desktop offers, scans and filters, in this order:
  // Shell, Claude Code, Codex, OpenCode, Grok, Antigravity, Copilot CLI,
  // Gemini CLI (Custom is not among them).
  static std::span<const AgentPreset> built_in();
};

// The agent's launch options; always present on a node.
struct AgentLaunch {
  // Extra command-line arguments, checked against the manifest before use.
  std::vector<std::string> extra;
  bool skip_permissions = false;
  bool read_only = false;  // written only when true
  friend bool operator==(const AgentLaunch&, const AgentLaunch&) = default;
};

// How a session id was learnt.
enum class IdSource : uint8_t {
  Assigned,  // made here and handed to the agent at its first start
  Reported,  // came from outside, e.g. named by the user
};

// The agent's own session (conversation) this terminal is bound to.
struct AgentSession {
  std::optional<std::string> id;
  std::optional<std::string> account_id;  // a start uses the session only under this account
  IdSource id_source = IdSource::Assigned;
  std::optional<std::string> previous_id;
  bool launched = false;  // started at least once: the next start resumes
  bool pick = false;      // the next start opens the agent's session picker
  friend bool operator==(const AgentSession&, const AgentSession&) = default;
};

// The composer's unsent prompt.
struct PromptDraft {
  std::string text;  // as typed, not trimmed
  std::vector<std::string> attachments;
  friend bool operator==(const PromptDraft&, const PromptDraft&) = default;
};

}  // namespace model::node

#define MODEL_UNIT_PRESET(Type)                                                    \
  template <>                                                                      \
  struct json::Describe<model::node::preset::Type> {                               \
    static constexpr auto record = json::record<model::node::preset::Type>(#Type); \
  }
MODEL_UNIT_PRESET(Shell);
MODEL_UNIT_PRESET(Codex);
MODEL_UNIT_PRESET(ClaudeCode);
MODEL_UNIT_PRESET(OpenCode);
MODEL_UNIT_PRESET(Grok);
MODEL_UNIT_PRESET(Antigravity);
MODEL_UNIT_PRESET(CopilotCli);
MODEL_UNIT_PRESET(GeminiCli);
#undef MODEL_UNIT_PRESET

template <>
struct json::Describe<model::node::preset::Custom> {
  using T = model::node::preset::Custom;
  static constexpr auto record =
      json::record<T>("Custom", json::field("program", &T::program), json::field("arguments", &T::arguments));
};

template <>
struct json::Describe<model::node::AgentPreset> {
  static constexpr auto tagged =
      json::internally_tagged<model::node::AgentPreset>(
          "AgentPreset", "kind", json::alt<model::node::preset::Shell>("shell"),
          json::alt<model::node::preset::Codex>("codex"), json::alt<model::node::preset::ClaudeCode>("claude_code"),
          json::alt<model::node::preset::OpenCode>("open_code"), json::alt<model::node::preset::Grok>("grok"),
          json::alt<model::node::preset::Antigravity>("antigravity"),
          json::alt<model::node::preset::CopilotCli>("copilot_cli"),
          json::alt<model::node::preset::GeminiCli>("gemini_cli"), json::alt<model::node::preset::Custom>("custom"))
          .with_array_form();
};

template <>
struct json::Describe<model::node::AgentLaunch> {
  using T = model::node::AgentLaunch;
  static constexpr auto record =
      json::record<T>("AgentLaunch", json::field("extra", &T::extra, json::Default),
                      json::field("skip_permissions", &T::skip_permissions, json::Default),
                      json::field("read_only", &T::read_only, json::Default | json::OmitDefault))
          .with_array_form();
};

template <>
struct json::Describe<model::node::IdSource> {
  using S = model::node::IdSource;
  static constexpr auto enumeration =
      json::enumeration<S>("IdSource", {{S::Assigned, "assigned"}, {S::Reported, "reported"}});
};

template <>
struct json::Describe<model::node::AgentSession> {
  using T = model::node::AgentSession;
  static constexpr auto record =
      json::record<T>("AgentSession", json::field("id", &T::id), json::field("account_id", &T::account_id),
                      json::field("id_source", &T::id_source), json::field("previous_id", &T::previous_id),
                      json::field("launched", &T::launched), json::field("pick", &T::pick, json::Default))
          .with_array_form();
};

template <>
struct json::Describe<model::node::PromptDraft> {
  using T = model::node::PromptDraft;
  static constexpr auto record = json::record<T>("PromptDraft", json::field("text", &T::text),
                                                 json::field("attachments", &T::attachments, json::Default))
                                     .with_array_form();
};
