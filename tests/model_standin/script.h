#pragma once

// The stand-in model's whole mind: what it answers to the newest input of a
// conversation. Every API it speaks reduces a request to a `Turn` and turns
// the `Reply` back into that API's own form, so the programs behave alike.

#include <optional>
#include <string>
#include <string_view>

namespace model_standin {

// The newest input of a conversation.
struct Turn {
  enum class Kind {
    kPrompt,      // text the user typed, or a task pasted into the terminal
    kToolResult,  // what the shell tool the model called printed
  };
  Kind kind = Kind::kPrompt;
  std::string text;
};

// What the model answers.
struct Reply {
  // A command for the program's shell tool to run; none for a plain text
  // answer.
  std::optional<std::string> command;
  // The call asks to run the command outside the program's sandbox, where
  // the tool has a way to ask (Codex: "require_escalated", which its user
  // must approve).
  bool unsandboxed = false;
  std::string text;
  // The account is out of its quota: the API answers with its usage-limit
  // error (HTTP 429) in place of a reply.
  bool limited = false;
};

// The command a prompt names: the rest of its first line that reads
// "run: <command>", or "run unsandboxed: <command>" (blanks around it
// ignored); none when no line does.
struct NamedCommand {
  std::string command;
  bool unsandboxed = false;
};
std::optional<NamedCommand> named_command(std::string_view prompt);

// A prompt with a line that reads "usage limit" puts the account over its
// limit: every answer to it is the API's usage-limit error.
bool asks_for_limit(std::string_view prompt);

// The answer to `turn`. A prompt naming a command gets a call of the shell
// tool, when the request offers one (`has_shell_tool`); in a prompt that
// delivers a task ("[korvale] Task <id> from …"), "{task}" in the command
// stands for that id. A tool's result
// gets a short final text with its output; anything else a short text.
Reply answer(const Turn& turn, bool has_shell_tool);

}  // namespace model_standin
