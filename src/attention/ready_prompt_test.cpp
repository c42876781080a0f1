// The ready prompt read from every recorded screen of the four programs
// (testdata/, at every size recorded, 120 x 40 down to 40 x 9): a program
// at its prompt, its last turn done or denied or a task kept in its
// composer, shows it; every first question, sign-in, key entry, theme
// picker, question for approval, turn at work, retry and usage limit does
// not. A table over the whole folder, so a screen recorded later is read
// too.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "attention/ready_prompt.h"
#include "term/terminal_model.h"

namespace attention {
namespace {

namespace fs = std::filesystem;

fs::path testdata() {
  const char* source = std::getenv("KORVALE_TEST_SOURCE_DIR");
  const fs::path root = source != nullptr ? source : fs::current_path();
  return root / "src" / "attention" / "testdata";
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

// "<program>-<version>-<situation>-<columns>x<rows>", read back.
struct Recording {
  std::string name;
  ComposerProgram program;
  std::string situation;
  std::uint16_t columns = 0;
  std::uint16_t rows = 0;
};

std::optional<Recording> recording(const std::string& name) {
  static const std::map<std::string, ComposerProgram> kPrograms = {{"claude", ComposerProgram::ClaudeCode},
                                                                   {"codex", ComposerProgram::Codex},
                                                                   {"gemini", ComposerProgram::GeminiCli},
                                                                   {"copilot", ComposerProgram::CopilotCli}};
  const auto dash = name.find('-');
  const auto version_end = name.find('-', dash + 1);
  const auto size_at = name.rfind('-');
  const auto x = name.rfind('x');
  if (dash == std::string::npos || version_end == std::string::npos || x == std::string::npos || x < size_at) {
    return std::nullopt;
  }
  const auto program = kPrograms.find(name.substr(0, dash));
  if (program == kPrograms.end()) return std::nullopt;
  return Recording{name, program->second, name.substr(version_end + 1, size_at - version_end - 1),
                   static_cast<std::uint16_t>(std::stoi(name.substr(size_at + 1, x - size_at - 1))),
                   static_cast<std::uint16_t>(std::stoi(name.substr(x + 1)))};
}

// What the host's model shows of a recording's bytes, as the host keeps
// it: no scrollback.
std::string screen_of(const Recording& r) {
  auto model = term::TerminalModel::with_scrollback(r.columns, r.rows, 0);
  model.advance(read_file(testdata() / (r.name + ".out")));
  return model.screen_text();
}

// The program at its prompt: ready, after a turn that finished or was
// denied, with words typed and not sent (a draft), or with a task Gemini
// CLI kept in its composer.
const std::set<std::string> kAtItsPrompt = {"ready",      "ready-with-tips", "done", "denied", "auto-mode-denied",
                                            "kept-paste", "kept-text",       "draft"};
// Everything else: first questions (a folder to trust, a sign-in, a key to
// use or to enter, a theme, security notes, a new model, hooks to review),
// questions for approval, a turn at work, a call retried, a usage limit, a
// service out of reach.
const std::set<std::string> kNotAtItsPrompt = {
    "api-key",          "api-key-entry",        "api-key-filled",   "approval",
    "auto-mode-notice", "auto-mode-permission", "hooks-review",     "layer-permission",
    "model-migration",  "permission",           "permission-blink-on", "permission-blink-off",
    "security-notes",   "sign-in",              "sign-in-failed",
    "theme-picker",     "trust-folder",         "trust-restarting", "unable-to-connect",
    "unreachable",      "usage-limit",          "working"};

std::vector<Recording> every_recording() {
  std::vector<Recording> all;
  for (const auto& entry : fs::directory_iterator(testdata())) {
    if (entry.path().extension() != ".out") continue;
    // A program of our own that asks questions has no composer.
    if (entry.path().stem().string().starts_with("asker-")) continue;
    const auto r = recording(entry.path().stem().string());
    EXPECT_TRUE(r) << "a recording named unlike the others: " << entry.path();
    if (r) all.push_back(*r);
  }
  return all;
}

TEST(ReadyPrompt, EveryRecordedScreenShowsItExactlyWhereTheProgramIsAtItsPrompt) {
  const auto all = every_recording();
  ASSERT_GT(all.size(), 200u) << "the recordings are not where the test looks: " << testdata();
  std::size_t ready = 0;
  for (const auto& r : all) {
    const bool at_prompt = kAtItsPrompt.contains(r.situation);
    ASSERT_TRUE(at_prompt || kNotAtItsPrompt.contains(r.situation))
        << "a situation this table does not know: " << r.name;
    const std::string screen = screen_of(r);
    // Gemini CLI at work in the smallest nodes draws its spinner above the
    // top: the screen is its prompt's, row for row, and only its output,
    // which never stops while it works, tells them apart.
    if (r.situation == "working" && r.program == ComposerProgram::GeminiCli && r.rows <= 9) {
      Recording prompt = r;
      prompt.name.replace(prompt.name.find("-working-"), 9, "-ready-");
      EXPECT_EQ(screen, screen_of(prompt)) << r.name;
      continue;
    }
    EXPECT_EQ(shows_ready_prompt(r.program, screen), at_prompt) << r.name << ":\n" << screen;
    ready += at_prompt;
  }
  EXPECT_GT(ready, 50u);
}

// Codex in the desktop's terminal (which answers its questions about the
// terminal's colours) draws its composer as a shaded band, without the line
// rules tmux got: the screens as a new node showed them.
TEST(ReadyPrompt, CodexsComposerIsReadWithOrWithoutItsRules) {
  const std::string top = "\n  >_ OpenAI Codex (v0.177.3)\n     ~/project\n\n\n\n";
  const std::string footer =
      "\n\n  GPT-5.5 default \u00B7 ~/project\n  \u2190 for agents \u00B7 ? for shortcuts  \u26A0 1 warning \u00B7 f2 "
      "to "
      "view";
  struct Case {
    const char* what;
    std::string screen;
    bool ready;
  };
  const Case cases[] = {
      {"at its prompt", top + "\u203A Ask Codex to do anything" + footer, true},
      {"a draft in it", top + "\u203A Look at the flaky test" + footer, true},
      {"at work", top + "\u2022 Working (3s \u2022 esc to interrupt)\n\n\u203A Ask Codex to do anything" + footer,
       false},
      {"a question's choice", top + "\u203A 1. Trust and continue\n  2. Quit\n\n  enter continue", false},
      {"its prompt echoed above its work", top + "\u203A fix it\n\n\u2022 Running the command.", false},
  };
  for (const auto& c : cases) EXPECT_EQ(shows_ready_prompt(ComposerProgram::Codex, c.screen), c.ready) << c.what;
}

}  // namespace
}  // namespace attention
