/*
 * Builds the texts that make an agent run the tool, or post over HTTP, when one of its events
 * fires. The JSON texts are constants or format strings with a hook filled in under the event
 * names; the Codex overrides are TOML whose values go through toml_quote. A tool path is quoted
 * for whoever reads it: shell then JSON, JSON alone, or TOML alone. The functions share only
 * constants, so they can be called in any order.
 */
#include "agents/launch/hooks.h"

#include <fmt/format.h>

#include "agents/instructions/toml_quote.h"
#include "platform/json/writer.h"
#include "platform/text/quoted.h"

namespace agents::launch {

namespace {

// Claude Code runs the tool only in a terminal that names it.
constexpr std::string_view kClaudeCommandHook =
    R"json({"type":"command","command":"if [ -n \"$KORVALE_BRIDGE_CLI\" ]; then \"$KORVALE_BRIDGE_CLI\" agent-event; fi","timeout":10,"async":true})json";

// The ${...} references are the terminal's own variables, which Claude Code
// expands only because allowedEnvVars names them.
constexpr std::string_view kClaudeHttpHook =
    R"json({{"type":"http","url":"http://127.0.0.1:{}/v1/hook","headers":{{"Authorization":"Bearer ${{KORVALE_PEER_TOKEN}}","X-Korvale-Peer":"${{KORVALE_PEER_ID}}","X-Korvale-Bridge":"${{KORVALE_BRIDGE_SOCKET}}"}},"allowedEnvVars":["KORVALE_PEER_TOKEN","KORVALE_PEER_ID","KORVALE_BRIDGE_SOCKET"],"timeout":5}})json";

// "korvale-notify" becomes the shell's $0, so Codex's own arguments arrive as "$@".
constexpr std::string_view kHostNotifyScript =
    R"sh(if [ -n "$KORVALE_BRIDGE_CLI" ]; then exec "$KORVALE_BRIDGE_CLI" codex-notify --user-notify "$@"; fi)sh";

constexpr std::string_view kCodexHookCommand =
    R"sh(if [ -n "$KORVALE_BRIDGE_CLI" ]; then "$KORVALE_BRIDGE_CLI" agent-event --if-bridged; fi)sh";
// Reaches fmt as an argument, not as a format string, so the single braces of the script block
// survive. PowerShell needs the "&" to run a command held in a variable.
constexpr std::string_view kCodexHookCommandWindows =
    R"ps(if ($env:KORVALE_BRIDGE_CLI) { & $env:KORVALE_BRIDGE_CLI agent-event --if-bridged })ps";

// Each lifecycle event with the seconds Codex gives its hook: Codex clamps an
// Interrupt hook to 3 s and lists a longer one as an issue of the launch.
constexpr struct {
  std::string_view event;
  int timeout_s;
} kCodexHookEvents[] = {
    {.event = "UserPromptSubmit", .timeout_s = 10}, {.event = "PermissionRequest", .timeout_s = 10},
    {.event = "PostToolUse", .timeout_s = 10},      {.event = "Stop", .timeout_s = 10},
    {.event = "Interrupt", .timeout_s = 3},
};

constexpr std::string_view kCopilotPluginManifest =
    R"json({"name":"korvale","description":"Reports this session's turns and questions to the Korvale canvas."})json";

constexpr std::string_view kGeminiExtensionManifest =
    R"json({"name":"korvale","version":"1.0.0","description":"Reports this session's turns and questions to the Korvale canvas (only in Korvale's terminals)."})json";

// The result includes the surrounding quotes, so callers place it in a JSON text without adding
// their own.
std::string json_quoted(std::string_view text) {
  std::string out;
  json::append_quoted(out, text);
  return out;
}

// TOML strings joined by "," with no blank, as Codex's notify array.
std::string notify_override(std::span<const std::string_view> fixed, std::span<const std::string> further) {
  std::string out = "notify=[";
  bool first = true;
  auto add = [&](std::string_view item) {
    // One flag serves both loops, so the two lists join with a single comma and an empty second
    // list leaves none behind: "/k" and "codex-notify" alone give notify=["/k","codex-notify"].
    if (!first) out += ',';
    first = false;
    out += instructions::toml_quote(item);
  };
  for (std::string_view item : fixed) add(item);
  for (const std::string& item : further) add(item);
  out += ']';
  return out;
}

// The tool path as one shell word: a path with "$" or a backquote in it
// never expands, whatever the agent's shell.
std::string tool_command(std::string_view cli) { return text::shell_quoted(cli) + " agent-event --if-bridged"; }

}  // namespace

// {0} puts the same hook under all five events. fmt does not scan an argument's text again, so
// only the braces of the format string itself are doubled.
std::string claude_hook_settings() {
  return fmt::format(
      R"json({{"hooks":{{"SessionStart":[{{"matcher":"startup|resume|clear|compact","hooks":[{0}]}}],"UserPromptSubmit":[{{"hooks":[{0}]}}],"PostToolUse":[{{"hooks":[{0}]}}],"Notification":[{{"hooks":[{0}]}}],"Stop":[{{"hooks":[{0}]}}]}}}})json",
      kClaudeCommandHook);
}

// Formats twice: the first pass fills in the port and turns "${{" into "${", and its result enters
// the second as an argument, since its single braces would break a format string. SessionStart
// keeps the command hook {0}; the other events get the HTTP hook {1}.
std::string claude_http_hook_settings(std::uint16_t port) {
  const std::string http = fmt::format(kClaudeHttpHook, port);
  return fmt::format(
      R"json({{"hooks":{{"SessionStart":[{{"matcher":"startup|resume|clear|compact","hooks":[{0}]}}],"UserPromptSubmit":[{{"hooks":[{1}]}}],"PreToolUse":[{{"matcher":"Agent|Task","hooks":[{1}]}}],"PostToolUse":[{{"hooks":[{1}]}}],"Notification":[{{"hooks":[{1}]}}],"Stop":[{{"hooks":[{1}]}}]}}}})json",
      kClaudeCommandHook, http);
}

// "codex-notify" must stay second, because codex_user_notify knows a launch's own chain by that
// position.
std::string codex_tool_notify(std::string_view cli, std::span<const std::string> user_notify) {
  const std::string_view fixed[] = {cli, "codex-notify"};
  return notify_override(fixed, user_notify);
}

std::string codex_host_notify() {
  static constexpr std::string_view kFixed[] = {"sh", "-c", kHostNotifyScript, "korvale-notify"};
  return notify_override(kFixed, {});
}

std::vector<std::string> codex_hook_overrides() {
  const std::string command = instructions::toml_quote(kCodexHookCommand);
  const std::string command_windows = instructions::toml_quote(kCodexHookCommandWindows);
  std::vector<std::string> out;
  for (const auto& [event, timeout_s] : kCodexHookEvents) {
    // Flag and value are separate arguments, so entry i fills places 2i and 2i+1: Interrupt, entry
    // 4, gives arguments 8 and 9.
    out.emplace_back("-c");
    out.push_back(
        fmt::format("hooks.{}=[{{hooks=[{{type=\"command\",command={},commandWindows={},async=true,timeout={}}}]}}]",
                    event, command, command_windows, timeout_s));
  }
  return out;
}

// Shell quoting comes first and JSON escaping second, because they are undone in reverse: the JSON
// is parsed, then a shell reads the command.
std::string grok_hook_file(std::string_view cli) {
  return fmt::format(R"json({{"hooks":{{"SessionStart":[{{"hooks":[{{"type":"command","command":{}}}]}}]}}}})json",
                     json_quoted(tool_command(cli)));
}

std::string_view copilot_plugin_manifest() { return kCopilotPluginManifest; }

// The path is an "exec" value with its arguments listed apart, so shell quotes here would become
// part of the file name.
std::string copilot_hook_file(std::string_view cli) {
  const std::string hook =
      fmt::format(R"json({{"type":"command","exec":{},"args":["agent-event","--if-bridged"],"timeoutSec":10}})json",
                  json_quoted(cli));
  return fmt::format(
      R"json({{"version":1,"hooks":{{"SessionStart":[{0}],"UserPromptSubmit":[{0}],"PostToolUse":[{0}],"Notification":[{0}],"Stop":[{0}]}}}})json",
      hook);
}

std::string_view gemini_extension_manifest() { return kGeminiExtensionManifest; }

// Quotes the path in the same two layers as grok_hook_file.
std::string gemini_hook_file_for(std::string_view cli) {
  const std::string event =
      fmt::format(R"json({{"matcher":"*","hooks":[{{"type":"command","command":{},"timeout":10000}}]}})json",
                  json_quoted(tool_command(cli)));
  return fmt::format(
      R"json({{"hooks":{{"SessionStart":[{0}],"BeforeAgent":[{0}],"AfterTool":[{0}],"Notification":[{0}],"AfterAgent":[{0}]}}}})json",
      event);
}

}  // namespace agents::launch
