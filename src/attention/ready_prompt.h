#pragma once

#include <optional>
#include <string_view>

// Whether an agent program shows its ready prompt: its composer, as that
// program draws it, at the bottom of the screen with nothing in its way.
// Only there does typed text become the agent's next prompt; anywhere else
// (a first question, a sign-in, an entry field for a key, a menu, a turn
// at work) it answers something or goes into a field. The reader keeps no
// state and never fails; it looks only at the bottom of the screen text
// that term::TerminalModel::screen_text makes.
//
//   if (auto program = attention::composer_program(agent);
//       program && attention::shows_ready_prompt(*program, screen)) ...
namespace attention {

// The programs whose composer is known.
enum class ComposerProgram {
  ClaudeCode,  // "❯" between two line rules, its footer below
  Codex,  // "› Ask Codex to do anything" (or a draft), line rules or a shaded band around it, its footer indented below
  GeminiCli,   // "> " between half-block rules, its footer below
  CopilotCli,  // "❯" between two line rules, the folder above, its footer below
};

// The program of an agent's program name ("claude_code", "codex",
// "gemini_cli", "copilot_cli"); nothing for another program.
std::optional<ComposerProgram> composer_program(std::string_view agent);

// The screen shows the program's composer, empty or holding a draft, with
// only its footer below it, no dialog in its place, and no sign above or in
// its footer of a turn at work, a call retried or a usage limit the last
// turn ended at.
bool shows_ready_prompt(ComposerProgram program, std::string_view screen);

}  // namespace attention
