/*
 * Pins the hook texts byte for byte against hand-written copies, then reads many of them back
 * through the JSON and TOML parsers to show that the quoting survives the trip. One test goes
 * further and runs generated commands in a real shell, from a folder whose name would create a
 * file if it were expanded. Expected JSON with repeated hooks is put together by replaced(), not
 * by fmt, so a wrongly doubled brace in a format string shows up as a difference.
 */
#include "agents/launch/hooks.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "agents/instructions/toml_quote.h"
#include "agents/outside_files/parse_toml.h"
#include "platform/json/tree.h"
#include "platform/sys/process.h"
#include "test_support/test_support.h"

namespace agents::launch {
namespace {

namespace fs = std::filesystem;

// A tool path with every character a careless quoting gets wrong.
constexpr std::string_view kOddCli = R"(/opt/k"o'r$HOME\x`id`/korvale)";

// A separate copy of the constant in hooks.cpp, so a change to the command there fails here until
// both are edited.
constexpr std::string_view kClaudeCommandHook =
    R"({"type":"command","command":"if [ -n \"$KORVALE_BRIDGE_CLI\" ]; then \"$KORVALE_BRIDGE_CLI\" agent-event; fi","timeout":10,"async":true})";

// Moves past each inserted value before searching again, so a value that contains the name is not
// replaced a second time. The name must not be empty, as an empty one matches at every position.
// With "[@H],[@H]" and "x", the finds are at 1 and then at 5, giving "[x],[x]".
std::string replaced(std::string text, std::string_view name, std::string_view value) {
  for (size_t at = 0; (at = text.find(name, at)) != std::string::npos; at += value.size()) {
    text.replace(at, name.size(), value);
  }
  return text;
}

TEST(ClaudeHookSettings, CommandAndHttpFormsByteForByte) {
  const std::string command_form = replaced(
      R"({"hooks":{"SessionStart":[{"matcher":"startup|resume|clear|compact","hooks":[@H]}],"UserPromptSubmit":[{"hooks":[@H]}],"PostToolUse":[{"hooks":[@H]}],"Notification":[{"hooks":[@H]}],"Stop":[{"hooks":[@H]}]}})",
      "@H", kClaudeCommandHook);
  EXPECT_EQ(claude_hook_settings(), command_form);

  const std::string http =
      R"({"type":"http","url":"http://127.0.0.1:65535/v1/hook","headers":{"Authorization":"Bearer ${KORVALE_PEER_TOKEN}","X-Korvale-Peer":"${KORVALE_PEER_ID}","X-Korvale-Bridge":"${KORVALE_BRIDGE_SOCKET}"},"allowedEnvVars":["KORVALE_PEER_TOKEN","KORVALE_PEER_ID","KORVALE_BRIDGE_SOCKET"],"timeout":5})";
  // @C marks the command hook and @P the HTTP one. Neither inserted text contains an "@", so the
  // order of the two replacements does not matter.
  const std::string http_form = replaced(
      replaced(
          R"({"hooks":{"SessionStart":[{"matcher":"startup|resume|clear|compact","hooks":[@C]}],"UserPromptSubmit":[{"hooks":[@P]}],"PreToolUse":[{"matcher":"Agent|Task","hooks":[@P]}],"PostToolUse":[{"hooks":[@P]}],"Notification":[{"hooks":[@P]}],"Stop":[{"hooks":[@P]}]}})",
          "@P", http),
      "@C", kClaudeCommandHook);
  // 65535 is the largest value the port type holds and 1 gives the shortest number, so both ends
  // are seen written in plain digits.
  EXPECT_EQ(claude_http_hook_settings(65535), http_form);
  EXPECT_NE(claude_http_hook_settings(1).find("http://127.0.0.1:1/v1/hook"), std::string::npos);
  EXPECT_EQ(claude_hook_settings().find("http"), std::string::npos);

  // Both are JSON an agent reads back, the shell command unchanged.
  for (const std::string& text : {claude_hook_settings(), claude_http_hook_settings(8080)}) {
    auto tree = json::parse_tree(text);
    ASSERT_TRUE(tree) << text;
    // SessionStart holds the command hook in both forms, which is why one lookup serves both
    // texts.
    EXPECT_EQ((*tree)["hooks"]["SessionStart"][0]["hooks"][0]["command"],
              R"(if [ -n "$KORVALE_BRIDGE_CLI" ]; then "$KORVALE_BRIDGE_CLI" agent-event; fi)");
  }
}

TEST(CopilotAndGeminiManifests, ExactTexts) {
  EXPECT_EQ(copilot_plugin_manifest(),
            R"({"name":"korvale","description":"Reports this session's turns and questions to the Korvale canvas."})");
  // The length guards the literal above as well: an edit that changes both copies of the text by
  // the same characters still fails here if the length moves.
  EXPECT_EQ(copilot_plugin_manifest().size(), 100u);
  EXPECT_EQ(
      gemini_extension_manifest(),
      R"({"name":"korvale","version":"1.0.0","description":"Reports this session's turns and questions to the Korvale canvas (only in Korvale's terminals)."})");
  EXPECT_EQ(gemini_extension_manifest().size(), 148u);
}

TEST(HookFiles, ToolPathWithQuotesAndDollarByteForByte) {
  // Shell-quoted for Grok and Gemini ('\'' for the quote), then JSON-escaped.
  const std::string command = R"('/opt/k\"o'\\''r$HOME\\x`id`/korvale' agent-event --if-bridged)";
  // The shell layer turns the path's single quote into '\'' and leaves the dollar, backquotes and
  // backslash as they are inside the quotes. JSON then doubles each backslash, so that piece reads
  // '\\'' in the file, and the double quote gains a backslash.
  EXPECT_EQ(grok_hook_file(kOddCli),
            R"({"hooks":{"SessionStart":[{"hooks":[{"type":"command","command":")" + command + R"("}]}]}})");

  const std::string event =
      R"({"matcher":"*","hooks":[{"type":"command","command":")" + command + R"(","timeout":10000}]})";
  EXPECT_EQ(
      gemini_hook_file_for(kOddCli),
      replaced(
          R"({"hooks":{"SessionStart":[@E],"BeforeAgent":[@E],"AfterTool":[@E],"Notification":[@E],"AfterAgent":[@E]}})",
          "@E", event));

  // Copilot runs the path itself, no shell between: JSON escaping only.
  const std::string hook =
      R"({"type":"command","exec":"/opt/k\"o'r$HOME\\x`id`/korvale","args":["agent-event","--if-bridged"],"timeoutSec":10})";
  // The single quote stays bare here, where the Grok and Gemini texts carry the shell's longer
  // form of it.
  EXPECT_EQ(
      copilot_hook_file(kOddCli),
      replaced(
          R"({"version":1,"hooks":{"SessionStart":[@H],"UserPromptSubmit":[@H],"PostToolUse":[@H],"Notification":[@H],"Stop":[@H]}})",
          "@H", hook));
}

// The command Grok and Gemini hand to a shell runs the tool at exactly its
// path, with nothing in the path expanded.
TEST(HookFiles, ShellRunsTheToolAtItsOddPath) {
  test_support::TempDir dir;
  // If a shell expanded the backquotes, it would run "touch pwned" and leave a file behind as
  // proof.
  const fs::path folder = dir / R"(k"o'r$HOME\x`touch pwned`)";
  fs::create_directories(folder);
  const fs::path tool = folder / "korvale";
  test_support::write_file(tool, "#!/bin/sh\nprintf '%s|' \"$@\"\n");
  // The shell starts the script by its path, which needs the execute permission.
  fs::permissions(tool, fs::perms::owner_all);

  const auto command_of = [](const std::string& file, bool gemini) {
    auto tree = json::parse_tree(file);
    // ASSERT_TRUE returns without a value and cannot be used in a lambda that returns a string, so
    // a failed parse is recorded and an empty command handed back.
    EXPECT_TRUE(tree) << file;
    if (!tree) return std::string();
    const auto& hook =
        gemini ? (*tree)["hooks"]["AfterTool"][0]["hooks"][0] : (*tree)["hooks"]["SessionStart"][0]["hooks"][0];
    return hook["command"].get<std::string>();
  };
  for (const bool gemini : {false, true}) {
    const std::string file = gemini ? gemini_hook_file_for(tool.native()) : grok_hook_file(tool.native());
    // The working folder is the temporary one, so a "pwned" file made by an expanded name would
    // land exactly where the check below looks.
    sys::Command run{.program = "sh", .args = {"-c", command_of(file, gemini)}, .cwd = dir.path().native()};
    auto out = sys::run(run);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->stdout_data, "agent-event|--if-bridged|") << (gemini ? "gemini " : "grok ") << out->stderr_data;
    EXPECT_FALSE(fs::exists(dir / "pwned"));
  }
}

TEST(CodexNotify, ToolChainReadsBackAsTheList) {
  // The items carry a double quote, a newline and a backslash, which a TOML basic string must
  // escape.
  const std::vector<std::string> user = {"notify-send", "a \"b\"\n", "c:\\d"};
  const std::string override_text = codex_tool_notify(kOddCli, user);
  EXPECT_EQ(override_text.substr(0, 8), "notify=[");
  // None of the items contains a comma followed by a blank, so a match could only come from the
  // separators.
  EXPECT_EQ(override_text.find(", "), std::string::npos);
  auto doc = outside_files::parse_toml(override_text);
  ASSERT_TRUE(doc) << override_text;
  const std::vector<std::string> want = {std::string(kOddCli), "codex-notify", "notify-send", "a \"b\"\n", "c:\\d"};
  // The second element is "codex-notify", so codex_user_notify gives an empty list. The elements
  // are therefore read from the parsed document below.
  EXPECT_EQ(codex_user_notify(override_text), std::vector<std::string>{}) << "a launch's own chain is never chained";
  std::vector<std::string> read;
  for (const toml::node& e : *(*doc)["notify"].as_array()) read.push_back(e.as_string()->get());
  EXPECT_EQ(read, want);
  EXPECT_EQ(codex_tool_notify("/k", {}), R"(notify=["/k","codex-notify"])");
}

TEST(CodexNotify, HostFormRunsTheTerminalsTool) {
  constexpr std::string_view kScript =
      R"(if [ -n "$KORVALE_BRIDGE_CLI" ]; then exec "$KORVALE_BRIDGE_CLI" codex-notify --user-notify "$@"; fi)";
  EXPECT_EQ(kScript.size(), 100u);
  EXPECT_EQ(codex_host_notify(),
            "notify=[\"sh\",\"-c\",\"if [ -n \\\"$KORVALE_BRIDGE_CLI\\\" ]; then exec \\\"$KORVALE_BRIDGE_CLI\\\" "
            "codex-notify --user-notify \\\"$@\\\"; fi\",\"korvale-notify\"]");
  auto doc = outside_files::parse_toml(codex_host_notify());
  ASSERT_TRUE(doc);
  // Element 2 follows "sh" and "-c"; it must come back as the one script string, with the TOML
  // escapes gone.
  EXPECT_EQ((*doc)["notify"][2].value<std::string>(), std::string(kScript));
}

// A notify under [tui] is not the top-level key and is ignored. A lone "codex-notify" is kept,
// because the chain is recognised only by a second element. One element that is not a string
// empties the whole list, and a repeated key or a byte that is not UTF-8 makes the text fail to
// parse.
TEST(CodexUserNotify, OnlyAWholeForeignCommand) {
  const struct {
    std::string_view config;
    std::vector<std::string> want;
  } cases[] = {
      {R"(notify = ["notify-send", "done"])", {"notify-send", "done"}},
      {"model = \"m\"\nnotify = [\"/bin/x\"]\n[tui]\nnotify = true\n", {"/bin/x"}},
      {R"(notify = ["/usr/bin/korvale", "codex-notify", "notify-send"])", {}},
      {R"(notify = ["codex-notify"])", {"codex-notify"}},
      {R"(notify = ["/x", 1, "y"])", {}},
      {R"(notify = ["/x", ["y"]])", {}},
      {R"(notify = [])", {}},
      {R"(notify = "notify-send")", {}},
      {"[tui]\nnotify = [\"x\"]\n", {}},
      {"", {}},
      {"notify = [\"x\"", {}},
      {"notify = [\"x\"]\nnotify = [\"y\"]\n", {}},
      {"notify = [\"\xff\"]", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(codex_user_notify(c.config), c.want) << c.config;
}

TEST(CodexHookOverrides, TenArgumentsOfQuotedHooks) {
  constexpr std::string_view kUnix =
      R"(if [ -n "$KORVALE_BRIDGE_CLI" ]; then "$KORVALE_BRIDGE_CLI" agent-event --if-bridged; fi)";
  constexpr std::string_view kWindows =
      R"(if ($env:KORVALE_BRIDGE_CLI) { & $env:KORVALE_BRIDGE_CLI agent-event --if-bridged })";
  // The lengths guard the hand-written copies, which the hook lambda quotes and the parsed values
  // are compared with.
  ASSERT_EQ(kUnix.size(), 88u);
  ASSERT_EQ(kWindows.size(), 83u);
  const auto hook = [&](int timeout) {
    return "{type=\"command\",command=" + instructions::toml_quote(kUnix) +
           ",commandWindows=" + instructions::toml_quote(kWindows) + ",async=true,timeout=" + std::to_string(timeout) +
           "}";
  };
  const std::vector<std::string> args = codex_hook_overrides();
  ASSERT_EQ(args.size(), 10u);
  // Codex clamps an Interrupt hook's timeout to 3 s and lists the launch's
  // override as an issue when it asks for more.
  const struct {
    std::string_view event;
    int timeout;
  } events[] = {
      {"UserPromptSubmit", 10}, {"PermissionRequest", 10}, {"PostToolUse", 10}, {"Stop", 10}, {"Interrupt", 3}};
  // Arguments come in pairs, so event i has its flag at 2i and its override at 2i+1; Stop, event
  // 3, is at 6 and 7. The order of the events is checked too.
  for (size_t i = 0; i < 5; ++i) {
    const std::string event(events[i].event);
    EXPECT_EQ(args[2 * i], "-c");
    EXPECT_EQ(args[2 * i + 1], "hooks." + event + "=[{hooks=[" + hook(events[i].timeout) + "]}]");
    // Codex reads each override as a line of TOML.
    auto doc = outside_files::parse_toml(args[2 * i + 1]);
    ASSERT_TRUE(doc) << args[2 * i + 1];
    // The view points into doc and must not outlive it; both last for one pass of the loop.
    const toml::node_view h = (*doc)["hooks"][event][0]["hooks"][0];
    EXPECT_EQ(h["command"].value<std::string>(), std::string(kUnix));
    EXPECT_EQ(h["commandWindows"].value<std::string>(), std::string(kWindows));
    EXPECT_EQ(h["async"].value<bool>(), true);
    EXPECT_EQ(h["timeout"].value<int64_t>(), events[i].timeout) << event;
  }
}

}  // namespace
}  // namespace agents::launch
