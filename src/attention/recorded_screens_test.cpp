// The four agent programs' real screens, recorded from their current
// releases (testdata/record.py, and testdata/README.md for the few recorded
// by hand): first-run questions, permission prompts, ready, working and
// finished screens, at 120 x 40 and 80 x 24, at a new agent node's 59 x 22,
// at 50 x 10 and at the smallest node's 41 x 9 and 40 x 9; questions answered
// No; usage limits and a service that cannot be reached; a task Gemini CLI
// kept in its composer; a question in a layer, whose long path wraps an
// option over many lines. A question is a question at every size: where the
// smallest node cuts a first question's words and choices, the words its
// dialog ends with tell it.
// Each recording's bytes go through the terminal's own screen model, and
// the rules and the tracker must read what a person reads there, a settled
// prompt within a second.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <expected>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "attention/answers.h"
#include "attention/lines.h"
#include "attention/question.h"
#include "attention/screen_rules.h"
#include "attention/submit_watch.h"
#include "attention/testing/recordings.h"
#include "attention/tracker.h"
#include "term/terminal_model.h"

namespace attention {
namespace {

using testing::read_file;
using testing::testdata;

// What tmux showed of the same bytes (after its cursor line), as
// screen_text writes it: rows without trailing white space, no blank rows
// at the end.
std::string tmux_text(const std::string& capture) {
  std::vector<std::string> rows;
  std::istringstream in(capture);
  std::string row;
  std::getline(in, row);  // "cursor: <col>,<row>"
  while (std::getline(in, row)) rows.emplace_back(trim_end(row));
  while (!rows.empty() && rows.back().empty()) rows.pop_back();
  std::string text;
  for (std::size_t i = 0; i < rows.size(); ++i) text += (i == 0 ? "" : "\n") + rows[i];
  return text;
}

// What the tracker knew before the screen came.
enum class Before {
  Starting,        // a new terminal of an agent that reports by hooks
  SessionStarted,  // the same, its session's start hook come first
  HookedTurn,      // the same agent, in a turn a submitted prompt began
  OutputRunning,   // an agent read from its screen, running since its output
};

struct Recorded {
  const char* name;  // testdata/<name>.out and .screen
  std::uint16_t columns;
  std::uint16_t rows;
  Kind kind;
  Before before;
  bool asks;                   // asks_now
  std::optional<State> waits;  // what the tracker shows once it settled
  std::optional<std::string> reason;
  bool at_limit = false;  // shows a usage-limit notice
};

const Recorded kRecorded[] = {
    // Claude Code 2.1.358: a new user on an endpoint account, then a turn that asks before a command.
    {"claude-2.1.358-theme-picker-120x40", 120, 40, Kind::AgentHooks, Before::Starting, true, State::NeedsInput,
     "Choose the text style that looks best with your terminal"},
    {"claude-2.1.358-theme-picker-80x24", 80, 24, Kind::AgentHooks, Before::Starting, true, State::NeedsInput,
     "Choose the text style that looks best with your terminal"},
    {"claude-2.1.358-security-notes-120x40", 120, 40, Kind::AgentHooks, Before::Starting, true, State::NeedsInput,
     "Press Enter to continue"},
    {"claude-2.1.358-security-notes-80x24", 80, 24, Kind::AgentHooks, Before::Starting, true, State::NeedsInput,
     "Press Enter to continue"},
    // Enter takes the marked "No, exit", which quits: input, never approval.
    {"claude-2.1.358-trust-folder-120x40", 120, 40, Kind::AgentHooks, Before::Starting, true, State::NeedsInput,
     "Trust this folder?"},
    {"claude-2.1.358-trust-folder-80x24", 80, 24, Kind::AgentHooks, Before::Starting, true, State::NeedsInput,
     "Trust this folder?"},
    {"claude-2.1.358-api-key-120x40", 120, 40, Kind::AgentHooks, Before::Starting, true, State::NeedsInput,
     "Do you want to use this API key?"},
    {"claude-2.1.358-api-key-80x24", 80, 24, Kind::AgentHooks, Before::Starting, true, State::NeedsInput,
     "Do you want to use this API key?"},
    {"claude-2.1.358-unable-to-connect-120x40", 120, 40, Kind::AgentHooks, Before::Starting, false, std::nullopt,
     std::nullopt},
    {"claude-2.1.358-unable-to-connect-80x24", 80, 24, Kind::AgentHooks, Before::Starting, false, std::nullopt,
     std::nullopt},
    {"claude-2.1.358-ready-120x40", 120, 40, Kind::AgentHooks, Before::Starting, false, std::nullopt, std::nullopt},
    {"claude-2.1.358-ready-80x24", 80, 24, Kind::AgentHooks, Before::Starting, false, std::nullopt, std::nullopt},
    // Its prompt of two lines, just above, is no picker.
    {"claude-2.1.358-working-120x40", 120, 40, Kind::AgentHooks, Before::HookedTurn, false, std::nullopt, std::nullopt},
    {"claude-2.1.358-working-80x24", 80, 24, Kind::AgentHooks, Before::HookedTurn, false, std::nullopt, std::nullopt},
    {"claude-2.1.358-permission-120x40", 120, 40, Kind::AgentHooks, Before::HookedTurn, true, State::NeedsApproval,
     "Do you want to proceed?"},
    {"claude-2.1.358-permission-80x24", 80, 24, Kind::AgentHooks, Before::HookedTurn, true, State::NeedsApproval,
     "Do you want to proceed?"},
    {"claude-2.1.358-done-120x40", 120, 40, Kind::AgentHooks, Before::HookedTurn, false, std::nullopt, std::nullopt},
    {"claude-2.1.358-done-80x24", 80, 24, Kind::AgentHooks, Before::HookedTurn, false, std::nullopt, std::nullopt},
    // Its auto mode, whose action check the stand-in does not run: first a
    // notice that asks approval and takes Enter to go on, then a yes or no
    // without numbers, "No" chosen, under a footer that does not name Enter.
    {"claude-2.1.358-auto-mode-notice-120x40", 120, 40, Kind::AgentHooks, Before::HookedTurn, true,
     State::NeedsApproval, "Auto mode can't check actions in this session"},
    {"claude-2.1.358-auto-mode-notice-80x24", 80, 24, Kind::AgentHooks, Before::HookedTurn, true, State::NeedsApproval,
     "Auto mode can't check actions in this session"},
    {"claude-2.1.358-auto-mode-permission-120x40", 120, 40, Kind::AgentHooks, Before::HookedTurn, true,
     State::NeedsApproval, "Do you want to proceed?"},
    {"claude-2.1.358-auto-mode-permission-80x24", 80, 24, Kind::AgentHooks, Before::HookedTurn, true,
     State::NeedsApproval, "Do you want to proceed?"},

    // At a new agent node's size (59 x 22) and the smallest a node can be
    // (41 x 9), where Claude Code draws from the top of what it has to
    // show and cuts the rest: the auto-mode notice loses its footer, the
    // smallest node shows the theme picker's preview alone.
    {"claude-2.1.358-theme-picker-59x22", 59, 22, Kind::AgentHooks, Before::Starting, true, State::NeedsInput,
     "Choose the text style that looks best with your terminal"},
    // Only its preview and its footer fit: the footer's words tell it.
    {"claude-2.1.358-theme-picker-41x9", 41, 9, Kind::AgentHooks, Before::Starting, true, State::NeedsInput,
     "Choose the text style that looks best with your terminal"},
    {"claude-2.1.358-security-notes-59x22", 59, 22, Kind::AgentHooks, Before::Starting, true, State::NeedsInput,
     "Press Enter to continue"},
    {"claude-2.1.358-security-notes-41x9", 41, 9, Kind::AgentHooks, Before::Starting, true, State::NeedsInput,
     "Press Enter to continue"},
    {"claude-2.1.358-trust-folder-59x22", 59, 22, Kind::AgentHooks, Before::Starting, true, State::NeedsInput,
     "Trust this folder?"},
    {"claude-2.1.358-trust-folder-41x9", 41, 9, Kind::AgentHooks, Before::Starting, true, State::NeedsInput,
     "Trust this folder?"},
    {"claude-2.1.358-api-key-59x22", 59, 22, Kind::AgentHooks, Before::Starting, true, State::NeedsInput,
     "Do you want to use this API key?"},
    {"claude-2.1.358-unable-to-connect-59x22", 59, 22, Kind::AgentHooks, Before::Starting, false, std::nullopt,
     std::nullopt},
    {"claude-2.1.358-ready-59x22", 59, 22, Kind::AgentHooks, Before::Starting, false, std::nullopt, std::nullopt},
    {"claude-2.1.358-working-59x22", 59, 22, Kind::AgentHooks, Before::HookedTurn, false, std::nullopt, std::nullopt},
    {"claude-2.1.358-permission-59x22", 59, 22, Kind::AgentHooks, Before::HookedTurn, true, State::NeedsApproval,
     "Do you want to proceed?"},
    {"claude-2.1.358-done-59x22", 59, 22, Kind::AgentHooks, Before::HookedTurn, false, std::nullopt, std::nullopt},
    {"claude-2.1.358-auto-mode-notice-59x22", 59, 22, Kind::AgentHooks, Before::HookedTurn, true, State::NeedsApproval,
     "Auto mode can't check actions in this session"},
    {"claude-2.1.358-auto-mode-permission-59x22", 59, 22, Kind::AgentHooks, Before::HookedTurn, true,
     State::NeedsApproval, "Do you want to proceed?"},
    {"claude-2.1.358-api-key-41x9", 41, 9, Kind::AgentHooks, Before::Starting, true, State::NeedsInput,
     "Do you want to use this API key?"},
    {"claude-2.1.358-unable-to-connect-41x9", 41, 9, Kind::AgentHooks, Before::Starting, false, std::nullopt,
     std::nullopt},
    {"claude-2.1.358-ready-41x9", 41, 9, Kind::AgentHooks, Before::Starting, false, std::nullopt, std::nullopt},
    {"claude-2.1.358-working-41x9", 41, 9, Kind::AgentHooks, Before::HookedTurn, false, std::nullopt, std::nullopt},
    // "No" is below the last row: Deny is the Esc its footer offers.
    {"claude-2.1.358-permission-41x9", 41, 9, Kind::AgentHooks, Before::HookedTurn, true, State::NeedsApproval,
     "Do you want to proceed?"},
    {"claude-2.1.358-done-41x9", 41, 9, Kind::AgentHooks, Before::HookedTurn, false, std::nullopt, std::nullopt},
    // Its heading wrapped, the text that asks approval below the last row:
    // its heading says what it is.
    {"claude-2.1.358-auto-mode-notice-41x9", 41, 9, Kind::AgentHooks, Before::HookedTurn, true, State::NeedsApproval,
     "Auto mode can't check actions in this session"},
    // Its list shows only the chosen option ("❯ No"), and says there are
    // more: Approve walks the cursor to "Yes".
    {"claude-2.1.358-auto-mode-permission-41x9", 41, 9, Kind::AgentHooks, Before::HookedTurn, true,
     State::NeedsApproval, "Do you want to proceed?"},
    // A question answered No: Claude Code stops at its prompt, and says so.
    {"claude-2.1.358-denied-120x40", 120, 40, Kind::AgentHooks, Before::HookedTurn, false, std::nullopt, std::nullopt},
    {"claude-2.1.358-denied-80x24", 80, 24, Kind::AgentHooks, Before::HookedTurn, false, std::nullopt, std::nullopt},
    {"claude-2.1.358-denied-59x22", 59, 22, Kind::AgentHooks, Before::HookedTurn, false, std::nullopt, std::nullopt},
    {"claude-2.1.358-denied-41x9", 41, 9, Kind::AgentHooks, Before::HookedTurn, false, std::nullopt, std::nullopt},

    // Claude Code at a small node's 50 x 10 and at 40 x 9, the smallest with
    // a wider font than the bundled one: a list shows only some of its
    // options and says there are more; at its usage limit (it retries the
    // call, "Rate limited"), unable to reach its endpoint (it retries, read
    // as working: AttentionRecordedScreens.AFailingCall...), its auto-mode
    // notice answered with Esc.
    {"claude-2.1.358-api-key-40x9", 40, 9, Kind::AgentHooks, Before::Starting, true, State::NeedsInput,
     "Do you want to use this API key?"},
    {"claude-2.1.358-api-key-50x10", 50, 10, Kind::AgentHooks, Before::Starting, true, State::NeedsInput,
     "Do you want to use this API key?"},
    {"claude-2.1.358-auto-mode-denied-40x9", 40, 9, Kind::AgentHooks, Before::HookedTurn, false, std::nullopt,
     std::nullopt},
    {"claude-2.1.358-auto-mode-denied-59x22", 59, 22, Kind::AgentHooks, Before::HookedTurn, false, std::nullopt,
     std::nullopt},
    {"claude-2.1.358-auto-mode-notice-40x9", 40, 9, Kind::AgentHooks, Before::HookedTurn, true, State::NeedsApproval,
     "Auto mode can't check actions in this session"},
    {"claude-2.1.358-auto-mode-notice-50x10", 50, 10, Kind::AgentHooks, Before::HookedTurn, true, State::NeedsApproval,
     "Auto mode can't check actions in this session"},
    {"claude-2.1.358-auto-mode-permission-40x9", 40, 9, Kind::AgentHooks, Before::HookedTurn, true,
     State::NeedsApproval, "Do you want to proceed?"},
    {"claude-2.1.358-auto-mode-permission-50x10", 50, 10, Kind::AgentHooks, Before::HookedTurn, true,
     State::NeedsApproval, "Do you want to proceed?"},
    {"claude-2.1.358-denied-40x9", 40, 9, Kind::AgentHooks, Before::HookedTurn, false, std::nullopt, std::nullopt},
    {"claude-2.1.358-denied-50x10", 50, 10, Kind::AgentHooks, Before::HookedTurn, false, std::nullopt, std::nullopt},
    {"claude-2.1.358-done-40x9", 40, 9, Kind::AgentHooks, Before::HookedTurn, false, std::nullopt, std::nullopt},
    {"claude-2.1.358-done-50x10", 50, 10, Kind::AgentHooks, Before::HookedTurn, false, std::nullopt, std::nullopt},
    {"claude-2.1.358-permission-40x9", 40, 9, Kind::AgentHooks, Before::HookedTurn, true, State::NeedsApproval,
     "Do you want to proceed?"},
    {"claude-2.1.358-permission-50x10", 50, 10, Kind::AgentHooks, Before::HookedTurn, true, State::NeedsApproval,
     "Do you want to proceed?"},
    {"claude-2.1.358-ready-40x9", 40, 9, Kind::AgentHooks, Before::Starting, false, std::nullopt, std::nullopt},
    {"claude-2.1.358-ready-50x10", 50, 10, Kind::AgentHooks, Before::Starting, false, std::nullopt, std::nullopt},
    {"claude-2.1.358-security-notes-40x9", 40, 9, Kind::AgentHooks, Before::Starting, true, State::NeedsInput,
     "Press Enter to continue"},
    {"claude-2.1.358-security-notes-50x10", 50, 10, Kind::AgentHooks, Before::Starting, true, State::NeedsInput,
     "Press Enter to continue"},
    {"claude-2.1.358-theme-picker-40x9", 40, 9, Kind::AgentHooks, Before::Starting, true, State::NeedsInput,
     "Choose the text style that looks best with your terminal"},
    {"claude-2.1.358-theme-picker-50x10", 50, 10, Kind::AgentHooks, Before::Starting, true, State::NeedsInput,
     "Choose the text style that looks best with your terminal"},
    {"claude-2.1.358-trust-folder-40x9", 40, 9, Kind::AgentHooks, Before::Starting, true, State::NeedsInput,
     "Trust this folder?"},
    {"claude-2.1.358-trust-folder-50x10", 50, 10, Kind::AgentHooks, Before::Starting, true, State::NeedsInput,
     "Trust this folder?"},
    {"claude-2.1.358-unable-to-connect-40x9", 40, 9, Kind::AgentHooks, Before::Starting, false, std::nullopt,
     std::nullopt},
    {"claude-2.1.358-unable-to-connect-50x10", 50, 10, Kind::AgentHooks, Before::Starting, false, std::nullopt,
     std::nullopt},
    {"claude-2.1.358-unreachable-40x9", 40, 9, Kind::AgentHooks, Before::HookedTurn, false, std::nullopt, std::nullopt},
    {"claude-2.1.358-unreachable-59x22", 59, 22, Kind::AgentHooks, Before::HookedTurn, false, std::nullopt,
     std::nullopt},
    {"claude-2.1.358-usage-limit-40x9", 40, 9, Kind::AgentHooks, Before::HookedTurn, false, State::NeedsInput,
     "usage limit: Rate limited"},
    {"claude-2.1.358-usage-limit-59x22", 59, 22, Kind::AgentHooks, Before::HookedTurn, false, State::NeedsInput,
     "usage limit: Rate limited"},
    {"claude-2.1.358-working-40x9", 40, 9, Kind::AgentHooks, Before::HookedTurn, false, std::nullopt, std::nullopt},
    {"claude-2.1.358-working-50x10", 50, 10, Kind::AgentHooks, Before::HookedTurn, false, std::nullopt, std::nullopt},
    // In a layer's checkout, whose path the second option names: wrapped
    // over 2 lines at 120 columns, 3 at 80, 5 at a new node's 59; at 50 x 10
    // the cut list's last drawn option, an arrow in its cursor's place, over
    // 6 lines; on the smallest node only the first option shows.
    {"claude-2.1.358-layer-permission-120x40", 120, 40, Kind::AgentHooks, Before::HookedTurn, true,
     State::NeedsApproval, "Do you want to proceed?"},
    {"claude-2.1.358-layer-permission-80x24", 80, 24, Kind::AgentHooks, Before::HookedTurn, true, State::NeedsApproval,
     "Do you want to proceed?"},
    {"claude-2.1.358-layer-permission-59x22", 59, 22, Kind::AgentHooks, Before::HookedTurn, true, State::NeedsApproval,
     "Do you want to proceed?"},
    {"claude-2.1.358-layer-permission-50x10", 50, 10, Kind::AgentHooks, Before::HookedTurn, true, State::NeedsApproval,
     "Do you want to proceed?"},
    {"claude-2.1.358-layer-permission-41x9", 41, 9, Kind::AgentHooks, Before::HookedTurn, true, State::NeedsApproval,
     "Do you want to proceed?"},
    {"claude-2.1.358-layer-permission-40x9", 40, 9, Kind::AgentHooks, Before::HookedTurn, true, State::NeedsApproval,
     "Do you want to proceed?"},
    // The same question while the bullet of its tool call above it blinks:
    // drawn, and not.
    {"claude-2.1.358-permission-blink-on-59x22", 59, 22, Kind::AgentHooks, Before::HookedTurn, true,
     State::NeedsApproval, "Do you want to proceed?"},
    {"claude-2.1.358-permission-blink-off-59x22", 59, 22, Kind::AgentHooks, Before::HookedTurn, true,
     State::NeedsApproval, "Do you want to proceed?"},
    {"claude-2.1.358-permission-blink-on-40x9", 40, 9, Kind::AgentHooks, Before::HookedTurn, true,
     State::NeedsApproval, "Do you want to proceed?"},
    {"claude-2.1.358-permission-blink-off-40x9", 40, 9, Kind::AgentHooks, Before::HookedTurn, true,
     State::NeedsApproval, "Do you want to proceed?"},
    // A script of ours asking the same words over two lists, one after the
    // other on a cleared screen (testdata/ask-twice.sh).
    {"asker-1-staging-59x22", 59, 22, Kind::Agent, Before::OutputRunning, true, State::NeedsApproval,
     "Do you want to proceed?"},
    {"asker-1-production-59x22", 59, 22, Kind::Agent, Before::OutputRunning, true, State::NeedsApproval,
     "Do you want to proceed?"},
    {"asker-1-staging-40x9", 40, 9, Kind::Agent, Before::OutputRunning, true, State::NeedsApproval,
     "Do you want to proceed?"},
    {"asker-1-production-40x9", 40, 9, Kind::Agent, Before::OutputRunning, true, State::NeedsApproval,
     "Do you want to proceed?"},

    // Codex 0.177.3, read from its screen.
    {"codex-0.177.3-sign-in-120x40", 120, 40, Kind::Agent, Before::OutputRunning, true, State::NeedsInput,
     "Choose how you want to use Codex."},
    {"codex-0.177.3-trust-folder-120x40", 120, 40, Kind::Agent, Before::OutputRunning, true, State::NeedsInput,
     "Trust this folder?"},
    {"codex-0.177.3-trust-folder-80x24", 80, 24, Kind::Agent, Before::OutputRunning, true, State::NeedsInput,
     "Trust this folder?"},
    {"codex-0.177.3-hooks-review-120x40", 120, 40, Kind::Agent, Before::OutputRunning, true, State::NeedsInput,
     "Hooks need review"},
    {"codex-0.177.3-model-migration-120x40", 120, 40, Kind::Agent, Before::OutputRunning, true, State::NeedsInput,
     "Our latest Sol is more intelligent and more efficient so your usage limits go further."},
    {"codex-0.177.3-ready-120x40", 120, 40, Kind::Agent, Before::OutputRunning, false, std::nullopt, std::nullopt},
    {"codex-0.177.3-working-120x40", 120, 40, Kind::Agent, Before::OutputRunning, false, std::nullopt, std::nullopt},
    {"codex-0.177.3-approval-120x40", 120, 40, Kind::Agent, Before::OutputRunning, true, State::NeedsApproval,
     "Would you like to run the following command?"},
    {"codex-0.177.3-approval-80x24", 80, 24, Kind::Agent, Before::OutputRunning, true, State::NeedsApproval,
     "Would you like to run the following command?"},
    {"codex-0.177.3-done-120x40", 120, 40, Kind::Agent, Before::OutputRunning, false, std::nullopt, std::nullopt},
    {"codex-0.177.3-trust-folder-59x22", 59, 22, Kind::Agent, Before::OutputRunning, true, State::NeedsInput,
     "Trust this folder?"},
    // Its options are below the smallest node's last row: the end of its
    // text tells the question.
    {"codex-0.177.3-trust-folder-41x9", 41, 9, Kind::Agent, Before::OutputRunning, true, State::NeedsInput,
     "Trust this folder?"},
    {"codex-0.177.3-model-migration-59x22", 59, 22, Kind::Agent, Before::OutputRunning, true, State::NeedsInput,
     "Our latest Sol is more intelligent and more efficient"},
    {"codex-0.177.3-model-migration-41x9", 41, 9, Kind::Agent, Before::OutputRunning, true, State::NeedsInput,
     "Meet GPT-6 Sol"},
    {"codex-0.177.3-ready-59x22", 59, 22, Kind::Agent, Before::OutputRunning, false, std::nullopt, std::nullopt},
    {"codex-0.177.3-ready-41x9", 41, 9, Kind::Agent, Before::OutputRunning, false, std::nullopt, std::nullopt},
    {"codex-0.177.3-working-59x22", 59, 22, Kind::Agent, Before::OutputRunning, false, std::nullopt, std::nullopt},
    {"codex-0.177.3-working-41x9", 41, 9, Kind::Agent, Before::OutputRunning, false, std::nullopt, std::nullopt},
    // The question wraps, the reason under it ends with a question mark too.
    {"codex-0.177.3-approval-59x22", 59, 22, Kind::Agent, Before::OutputRunning, true, State::NeedsApproval,
     "Would you like to run the following command?"},
    {"codex-0.177.3-approval-41x9", 41, 9, Kind::Agent, Before::OutputRunning, true, State::NeedsApproval,
     "Would you like to run the following command?"},
    {"codex-0.177.3-done-59x22", 59, 22, Kind::Agent, Before::OutputRunning, false, std::nullopt, std::nullopt},
    {"codex-0.177.3-done-41x9", 41, 9, Kind::Agent, Before::OutputRunning, false, std::nullopt, std::nullopt},
    // A question answered No, then a prompt at a usage limit, whose notice
    // wraps over three lines above the composer at 59 columns: its addresses
    // read whole.
    {"codex-0.177.3-denied-120x40", 120, 40, Kind::Agent, Before::OutputRunning, false, std::nullopt, std::nullopt},
    {"codex-0.177.3-denied-80x24", 80, 24, Kind::Agent, Before::OutputRunning, false, std::nullopt, std::nullopt},
    {"codex-0.177.3-denied-59x22", 59, 22, Kind::Agent, Before::OutputRunning, false, std::nullopt, std::nullopt},
    {"codex-0.177.3-denied-41x9", 41, 9, Kind::Agent, Before::OutputRunning, false, std::nullopt, std::nullopt},
    {"codex-0.177.3-usage-limit-120x40", 120, 40, Kind::Agent, Before::OutputRunning, false, State::NeedsInput,
     "usage limit: You’ve hit your usage limit. Upgrade to Pro (https://chatgpt.com/explore/pro), visit "
     "https://chatgpt.com/settings/usage to purchase more credits or try again later.",
     true},
    {"codex-0.177.3-usage-limit-80x24", 80, 24, Kind::Agent, Before::OutputRunning, false, State::NeedsInput,
     "usage limit: You’ve hit your usage limit. Upgrade to Pro (https://chatgpt.com/explore/pro), visit "
     "https://chatgpt.com/settings/usage to purchase more credits or try again later.",
     true},
    {"codex-0.177.3-usage-limit-59x22", 59, 22, Kind::Agent, Before::OutputRunning, false, State::NeedsInput,
     "usage limit: You’ve hit your usage limit. Upgrade to Pro (https://chatgpt.com/explore/pro), visit "
     "https://chatgpt.com/settings/usage to purchase more credits or try again later.",
     true},
    // The line that says "usage limit" is above the smallest node's top row:
    // the rest says what it is, from its first whole clause after an
    // ellipsis that says its first words are cut.
    {"codex-0.177.3-usage-limit-41x9", 41, 9, Kind::Agent, Before::OutputRunning, false, State::NeedsInput,
     "usage limit: \u2026visit https://chatgpt.com/settings/usage to purchase more credits or try again later.", true},
    // Codex at 50 x 10 and 40 x 9, and unable to reach its provider (it
    // reconnects).
    {"codex-0.177.3-approval-40x9", 40, 9, Kind::Agent, Before::OutputRunning, true, State::NeedsApproval,
     "Would you like to run the following command?"},
    {"codex-0.177.3-approval-50x10", 50, 10, Kind::Agent, Before::OutputRunning, true, State::NeedsApproval,
     "Would you like to run the following command?"},
    {"codex-0.177.3-denied-40x9", 40, 9, Kind::Agent, Before::OutputRunning, false, std::nullopt, std::nullopt},
    {"codex-0.177.3-denied-50x10", 50, 10, Kind::Agent, Before::OutputRunning, false, std::nullopt, std::nullopt},
    {"codex-0.177.3-done-40x9", 40, 9, Kind::Agent, Before::OutputRunning, false, std::nullopt, std::nullopt},
    {"codex-0.177.3-done-50x10", 50, 10, Kind::Agent, Before::OutputRunning, false, std::nullopt, std::nullopt},
    {"codex-0.177.3-model-migration-40x9", 40, 9, Kind::Agent, Before::OutputRunning, true, State::NeedsInput,
     "Meet GPT-6 Sol"},
    {"codex-0.177.3-model-migration-50x10", 50, 10, Kind::Agent, Before::OutputRunning, true, State::NeedsInput,
     "Our latest Sol is more intelligent and more"},
    {"codex-0.177.3-ready-40x9", 40, 9, Kind::Agent, Before::OutputRunning, false, std::nullopt, std::nullopt},
    {"codex-0.177.3-ready-50x10", 50, 10, Kind::Agent, Before::OutputRunning, false, std::nullopt, std::nullopt},
    {"codex-0.177.3-trust-folder-40x9", 40, 9, Kind::Agent, Before::OutputRunning, true, State::NeedsInput,
     "Trust this folder?"},
    {"codex-0.177.3-trust-folder-50x10", 50, 10, Kind::Agent, Before::OutputRunning, true, State::NeedsInput,
     "Trust this folder?"},
    {"codex-0.177.3-unreachable-40x9", 40, 9, Kind::Agent, Before::OutputRunning, false, std::nullopt, std::nullopt},
    {"codex-0.177.3-unreachable-59x22", 59, 22, Kind::Agent, Before::OutputRunning, false, std::nullopt, std::nullopt},
    {"codex-0.177.3-usage-limit-40x9", 40, 9, Kind::Agent, Before::OutputRunning, false, State::NeedsInput,
     "usage limit: \u2026visit https://chatgpt.com/settings/usage to purchase more credits or try again later.", true},
    {"codex-0.177.3-usage-limit-50x10", 50, 10, Kind::Agent, Before::OutputRunning, false, State::NeedsInput,
     "usage limit: \u2026visit https://chatgpt.com/settings/usage to purchase more credits or try again later.", true},
    {"codex-0.177.3-working-40x9", 40, 9, Kind::Agent, Before::OutputRunning, false, std::nullopt, std::nullopt},
    {"codex-0.177.3-working-50x10", 50, 10, Kind::Agent, Before::OutputRunning, false, std::nullopt, std::nullopt},

    // Gemini CLI 0.72.0.
    {"gemini-0.72.0-trust-folder-120x40", 120, 40, Kind::AgentHooks, Before::SessionStarted, true, State::NeedsInput,
     "Do you trust the files in this folder?"},
    {"gemini-0.72.0-trust-folder-80x24", 80, 24, Kind::AgentHooks, Before::SessionStarted, true, State::NeedsInput,
     "Do you trust the files in this folder?"},
    {"gemini-0.72.0-sign-in-120x40", 120, 40, Kind::AgentHooks, Before::Starting, true, State::NeedsInput,
     "How would you like to authenticate for this project?"},
    {"gemini-0.72.0-sign-in-80x24", 80, 24, Kind::AgentHooks, Before::Starting, true, State::NeedsInput,
     "How would you like to authenticate for this project?"},
    // With no key at all, the entry for one, once "Use Gemini API Key" was chosen.
    {"gemini-0.72.0-api-key-entry-120x40", 120, 40, Kind::AgentHooks, Before::Starting, true, State::NeedsInput,
     "Enter Gemini API Key"},
    {"gemini-0.72.0-api-key-entry-80x24", 80, 24, Kind::AgentHooks, Before::Starting, true, State::NeedsInput,
     "Enter Gemini API Key"},
    // The answered trust question above, and numbered tips just above the composer.
    {"gemini-0.72.0-ready-120x40", 120, 40, Kind::AgentHooks, Before::Starting, false, std::nullopt, std::nullopt},
    {"gemini-0.72.0-ready-with-tips-120x40", 120, 40, Kind::AgentHooks, Before::Starting, false, std::nullopt,
     std::nullopt},
    {"gemini-0.72.0-ready-with-tips-80x24", 80, 24, Kind::AgentHooks, Before::Starting, false, std::nullopt,
     std::nullopt},
    {"gemini-0.72.0-working-120x40", 120, 40, Kind::AgentHooks, Before::HookedTurn, false, std::nullopt, std::nullopt},
    {"gemini-0.72.0-approval-120x40", 120, 40, Kind::AgentHooks, Before::HookedTurn, true, State::NeedsApproval,
     "Allow execution of [Shell]?"},
    {"gemini-0.72.0-done-120x40", 120, 40, Kind::AgentHooks, Before::HookedTurn, false, std::nullopt, std::nullopt},
    {"gemini-0.72.0-trust-folder-59x22", 59, 22, Kind::AgentHooks, Before::SessionStarted, true, State::NeedsInput,
     "Do you trust the files in this folder?"},
    {"gemini-0.72.0-api-key-entry-59x22", 59, 22, Kind::AgentHooks, Before::Starting, true, State::NeedsInput,
     "Enter Gemini API Key"},
    {"gemini-0.72.0-ready-59x22", 59, 22, Kind::AgentHooks, Before::Starting, false, std::nullopt, std::nullopt},
    {"gemini-0.72.0-working-59x22", 59, 22, Kind::AgentHooks, Before::HookedTurn, false, std::nullopt, std::nullopt},
    {"gemini-0.72.0-approval-59x22", 59, 22, Kind::AgentHooks, Before::HookedTurn, true, State::NeedsApproval,
     "Allow execution of [Shell]?"},
    {"gemini-0.72.0-done-59x22", 59, 22, Kind::AgentHooks, Before::HookedTurn, false, std::nullopt, std::nullopt},
    // Its question above the smallest node's top row: the menu alone, the
    // cursor on its first option, asks.
    {"gemini-0.72.0-trust-folder-41x9", 41, 9, Kind::AgentHooks, Before::SessionStarted, true, State::NeedsInput,
     "Do you trust the files in this folder?"},
    // The entry's title above the top: the field's own words tell it.
    {"gemini-0.72.0-api-key-entry-41x9", 41, 9, Kind::AgentHooks, Before::Starting, true, State::NeedsInput,
     "Enter Gemini API Key"},
    {"gemini-0.72.0-ready-41x9", 41, 9, Kind::AgentHooks, Before::Starting, false, std::nullopt, std::nullopt},
    {"gemini-0.72.0-working-41x9", 41, 9, Kind::AgentHooks, Before::HookedTurn, false, std::nullopt, std::nullopt},
    {"gemini-0.72.0-approval-41x9", 41, 9, Kind::AgentHooks, Before::HookedTurn, true, State::NeedsApproval,
     "Allow execution of [Shell]?"},
    {"gemini-0.72.0-done-41x9", 41, 9, Kind::AgentHooks, Before::HookedTurn, false, std::nullopt, std::nullopt},
    {"gemini-0.72.0-denied-120x40", 120, 40, Kind::AgentHooks, Before::HookedTurn, false, std::nullopt, std::nullopt},
    {"gemini-0.72.0-denied-80x24", 80, 24, Kind::AgentHooks, Before::HookedTurn, false, std::nullopt, std::nullopt},
    {"gemini-0.72.0-denied-59x22", 59, 22, Kind::AgentHooks, Before::HookedTurn, false, std::nullopt, std::nullopt},
    {"gemini-0.72.0-denied-41x9", 41, 9, Kind::AgentHooks, Before::HookedTurn, false, std::nullopt, std::nullopt},
    // A task kept in its composer, the Enter right after its paste taken for
    // a new line in it: six lines as their placeholder, a short task as
    // written, wrapped on the smaller screens.
    {"gemini-0.72.0-kept-paste-120x40", 120, 40, Kind::AgentHooks, Before::SessionStarted, false, std::nullopt,
     std::nullopt},
    {"gemini-0.72.0-kept-paste-80x24", 80, 24, Kind::AgentHooks, Before::SessionStarted, false, std::nullopt,
     std::nullopt},
    {"gemini-0.72.0-kept-paste-59x22", 59, 22, Kind::AgentHooks, Before::SessionStarted, false, std::nullopt,
     std::nullopt},
    {"gemini-0.72.0-kept-paste-41x9", 41, 9, Kind::AgentHooks, Before::SessionStarted, false, std::nullopt,
     std::nullopt},
    {"gemini-0.72.0-kept-text-120x40", 120, 40, Kind::AgentHooks, Before::SessionStarted, false, std::nullopt,
     std::nullopt},
    {"gemini-0.72.0-kept-text-80x24", 80, 24, Kind::AgentHooks, Before::SessionStarted, false, std::nullopt,
     std::nullopt},
    {"gemini-0.72.0-kept-text-59x22", 59, 22, Kind::AgentHooks, Before::SessionStarted, false, std::nullopt,
     std::nullopt},
    {"gemini-0.72.0-kept-text-41x9", 41, 9, Kind::AgentHooks, Before::SessionStarted, false, std::nullopt,
     std::nullopt},
    // Gemini CLI at 50 x 10 and 40 x 9, where its composer fills the smallest
    // node and no work shows; over its quota at a new node's size, which it
    // waits out.
    {"gemini-0.72.0-api-key-entry-40x9", 40, 9, Kind::AgentHooks, Before::Starting, true, State::NeedsInput,
     "Enter Gemini API Key"},
    {"gemini-0.72.0-api-key-entry-50x10", 50, 10, Kind::AgentHooks, Before::Starting, true, State::NeedsInput,
     "Enter Gemini API Key"},
    // The same entry with the key of its environment (GEMINI_API_KEY)
    // already in its field: on a small node only the field and the footer
    // fit, and the footer's words tell it.
    {"gemini-0.72.0-api-key-filled-120x40", 120, 40, Kind::AgentHooks, Before::Starting, true, State::NeedsInput,
     "Enter Gemini API Key"},
    {"gemini-0.72.0-api-key-filled-80x24", 80, 24, Kind::AgentHooks, Before::Starting, true, State::NeedsInput,
     "Enter Gemini API Key"},
    {"gemini-0.72.0-api-key-filled-59x22", 59, 22, Kind::AgentHooks, Before::Starting, true, State::NeedsInput,
     "Enter Gemini API Key"},
    {"gemini-0.72.0-api-key-filled-50x10", 50, 10, Kind::AgentHooks, Before::Starting, true, State::NeedsInput,
     "Enter Gemini API Key"},
    {"gemini-0.72.0-api-key-filled-41x9", 41, 9, Kind::AgentHooks, Before::Starting, true, State::NeedsInput,
     "Enter Gemini API Key"},
    {"gemini-0.72.0-api-key-filled-40x9", 40, 9, Kind::AgentHooks, Before::Starting, true, State::NeedsInput,
     "Enter Gemini API Key"},
    // Its sign-in choice with no key at all, once its terms notice drew
    // under it: at a new node's size the question shows; on a small node
    // only the notice's end, or the notice alone, which is drawn nowhere else.
    {"gemini-0.72.0-sign-in-59x22", 59, 22, Kind::AgentHooks, Before::Starting, true, State::NeedsInput,
     "How would you like to authenticate for this project?"},
    {"gemini-0.72.0-sign-in-50x10", 50, 10, Kind::AgentHooks, Before::Starting, true, State::NeedsInput,
     "How would you like to authenticate for this project?"},
    {"gemini-0.72.0-sign-in-41x9", 41, 9, Kind::AgentHooks, Before::Starting, true, State::NeedsInput,
     "How would you like to authenticate for this project?"},
    {"gemini-0.72.0-sign-in-40x9", 40, 9, Kind::AgentHooks, Before::Starting, true, State::NeedsInput,
     "How would you like to authenticate for this project?"},
    // Its choice made, one that fails at once: the choice stands, saying why
    // (the smallest node shows no change at all).
    {"gemini-0.72.0-sign-in-failed-59x22", 59, 22, Kind::AgentHooks, Before::Starting, true, State::NeedsInput,
     "How would you like to authenticate for this project?"},
    {"gemini-0.72.0-sign-in-failed-40x9", 40, 9, Kind::AgentHooks, Before::Starting, true, State::NeedsInput,
     "How would you like to authenticate for this project?"},
    {"gemini-0.72.0-approval-40x9", 40, 9, Kind::AgentHooks, Before::HookedTurn, true, State::NeedsApproval,
     "Allow execution of [Shell]?"},
    {"gemini-0.72.0-approval-50x10", 50, 10, Kind::AgentHooks, Before::HookedTurn, true, State::NeedsApproval,
     "Allow execution of [Shell]?"},
    {"gemini-0.72.0-denied-40x9", 40, 9, Kind::AgentHooks, Before::HookedTurn, false, std::nullopt, std::nullopt},
    {"gemini-0.72.0-denied-50x10", 50, 10, Kind::AgentHooks, Before::HookedTurn, false, std::nullopt, std::nullopt},
    {"gemini-0.72.0-done-40x9", 40, 9, Kind::AgentHooks, Before::HookedTurn, false, std::nullopt, std::nullopt},
    {"gemini-0.72.0-done-50x10", 50, 10, Kind::AgentHooks, Before::HookedTurn, false, std::nullopt, std::nullopt},
    {"gemini-0.72.0-kept-paste-40x9", 40, 9, Kind::AgentHooks, Before::SessionStarted, false, std::nullopt,
     std::nullopt},
    {"gemini-0.72.0-kept-paste-50x10", 50, 10, Kind::AgentHooks, Before::SessionStarted, false, std::nullopt,
     std::nullopt},
    {"gemini-0.72.0-kept-text-40x9", 40, 9, Kind::AgentHooks, Before::SessionStarted, false, std::nullopt,
     std::nullopt},
    {"gemini-0.72.0-kept-text-50x10", 50, 10, Kind::AgentHooks, Before::SessionStarted, false, std::nullopt,
     std::nullopt},
    {"gemini-0.72.0-ready-40x9", 40, 9, Kind::AgentHooks, Before::Starting, false, std::nullopt, std::nullopt},
    {"gemini-0.72.0-ready-50x10", 50, 10, Kind::AgentHooks, Before::Starting, false, std::nullopt, std::nullopt},
    {"gemini-0.72.0-trust-folder-40x9", 40, 9, Kind::AgentHooks, Before::SessionStarted, true, State::NeedsInput,
     "Do you trust the files in this folder?"},
    // Restarting itself once its trust question was answered: its words
    // under the hint its question left below the box's edge ask nothing.
    {"gemini-0.72.0-trust-restarting-50x10", 50, 10, Kind::AgentHooks, Before::SessionStarted, false, std::nullopt,
     std::nullopt},
    {"gemini-0.72.0-trust-restarting-41x9", 41, 9, Kind::AgentHooks, Before::SessionStarted, false, std::nullopt,
     std::nullopt},
    {"gemini-0.72.0-trust-restarting-40x9", 40, 9, Kind::AgentHooks, Before::SessionStarted, false, std::nullopt,
     std::nullopt},
    {"gemini-0.72.0-trust-folder-50x10", 50, 10, Kind::AgentHooks, Before::SessionStarted, true, State::NeedsInput,
     "Do you trust the files in this folder?"},
    {"gemini-0.72.0-usage-limit-59x22", 59, 22, Kind::AgentHooks, Before::HookedTurn, false, State::NeedsInput,
     "usage limit: Rate limit reached. Cooling down...", true},
    {"gemini-0.72.0-working-40x9", 40, 9, Kind::AgentHooks, Before::HookedTurn, false, std::nullopt, std::nullopt},
    {"gemini-0.72.0-working-50x10", 50, 10, Kind::AgentHooks, Before::HookedTurn, false, std::nullopt, std::nullopt},

    // Copilot CLI 1.0.102.
    {"copilot-1.0.102-trust-folder-120x40", 120, 40, Kind::AgentHooks, Before::Starting, true, State::NeedsInput,
     "Do you trust the files in this folder?"},
    {"copilot-1.0.102-trust-folder-80x24", 80, 24, Kind::AgentHooks, Before::Starting, true, State::NeedsInput,
     "Do you trust the files in this folder?"},
    {"copilot-1.0.102-ready-120x40", 120, 40, Kind::AgentHooks, Before::Starting, false, std::nullopt, std::nullopt},
    {"copilot-1.0.102-working-120x40", 120, 40, Kind::AgentHooks, Before::HookedTurn, false, std::nullopt,
     std::nullopt},
    {"copilot-1.0.102-approval-120x40", 120, 40, Kind::AgentHooks, Before::HookedTurn, true, State::NeedsApproval,
     "Do you want to run this command?"},
    {"copilot-1.0.102-done-120x40", 120, 40, Kind::AgentHooks, Before::HookedTurn, false, std::nullopt, std::nullopt},
    {"copilot-1.0.102-trust-folder-59x22", 59, 22, Kind::AgentHooks, Before::Starting, true, State::NeedsInput,
     "Do you trust the files in this folder?"},
    // Only its last options and its wrapped footer fit the smallest node:
    // the option that remembers the folder tells the question.
    {"copilot-1.0.102-trust-folder-41x9", 41, 9, Kind::AgentHooks, Before::Starting, true, State::NeedsInput,
     "Do you trust the files in this folder?"},
    {"copilot-1.0.102-approval-41x9", 41, 9, Kind::AgentHooks, Before::HookedTurn, true, std::nullopt, std::nullopt},
    {"copilot-1.0.102-ready-59x22", 59, 22, Kind::AgentHooks, Before::Starting, false, std::nullopt, std::nullopt},
    {"copilot-1.0.102-ready-41x9", 41, 9, Kind::AgentHooks, Before::Starting, false, std::nullopt, std::nullopt},
    {"copilot-1.0.102-working-59x22", 59, 22, Kind::AgentHooks, Before::HookedTurn, false, std::nullopt, std::nullopt},
    {"copilot-1.0.102-working-41x9", 41, 9, Kind::AgentHooks, Before::HookedTurn, false, std::nullopt, std::nullopt},
    {"copilot-1.0.102-approval-59x22", 59, 22, Kind::AgentHooks, Before::HookedTurn, true, State::NeedsApproval,
     "Do you want to run this command?"},
    {"copilot-1.0.102-done-59x22", 59, 22, Kind::AgentHooks, Before::HookedTurn, false, std::nullopt, std::nullopt},
    // Declined with Esc, as its last option says.
    {"copilot-1.0.102-denied-120x40", 120, 40, Kind::AgentHooks, Before::HookedTurn, false, std::nullopt, std::nullopt},
    {"copilot-1.0.102-denied-80x24", 80, 24, Kind::AgentHooks, Before::HookedTurn, false, std::nullopt, std::nullopt},
    {"copilot-1.0.102-denied-59x22", 59, 22, Kind::AgentHooks, Before::HookedTurn, false, std::nullopt, std::nullopt},
    {"copilot-1.0.102-denied-41x9", 41, 9, Kind::AgentHooks, Before::HookedTurn, false, std::nullopt, std::nullopt},
    // Copilot CLI at 50 x 10 and 40 x 9, where its question and first options
    // are above the top (its hook flags the question); over its usage limit
    // and unable to reach its provider (it retries).
    {"copilot-1.0.102-approval-40x9", 40, 9, Kind::AgentHooks, Before::HookedTurn, true, std::nullopt, std::nullopt},
    {"copilot-1.0.102-approval-50x10", 50, 10, Kind::AgentHooks, Before::HookedTurn, true, std::nullopt, std::nullopt},
    {"copilot-1.0.102-denied-40x9", 40, 9, Kind::AgentHooks, Before::HookedTurn, false, std::nullopt, std::nullopt},
    {"copilot-1.0.102-done-40x9", 40, 9, Kind::AgentHooks, Before::HookedTurn, false, std::nullopt, std::nullopt},
    {"copilot-1.0.102-done-50x10", 50, 10, Kind::AgentHooks, Before::HookedTurn, false, std::nullopt, std::nullopt},
    {"copilot-1.0.102-ready-40x9", 40, 9, Kind::AgentHooks, Before::Starting, false, std::nullopt, std::nullopt},
    {"copilot-1.0.102-ready-50x10", 50, 10, Kind::AgentHooks, Before::Starting, false, std::nullopt, std::nullopt},
    {"copilot-1.0.102-trust-folder-40x9", 40, 9, Kind::AgentHooks, Before::Starting, true, State::NeedsInput,
     "Do you trust the files in this folder?"},
    {"copilot-1.0.102-trust-folder-50x10", 50, 10, Kind::AgentHooks, Before::Starting, true, State::NeedsInput,
     "Do you trust the files in this folder?"},
    {"copilot-1.0.102-unreachable-59x22", 59, 22, Kind::AgentHooks, Before::HookedTurn, false, std::nullopt,
     std::nullopt},
    {"copilot-1.0.102-usage-limit-59x22", 59, 22, Kind::AgentHooks, Before::HookedTurn, false, State::NeedsInput,
     "usage limit: 429 The usage limit has been reached", true},
    {"copilot-1.0.102-working-40x9", 40, 9, Kind::AgentHooks, Before::HookedTurn, false, std::nullopt, std::nullopt},
    {"copilot-1.0.102-working-50x10", 50, 10, Kind::AgentHooks, Before::HookedTurn, false, std::nullopt, std::nullopt},
};

// The screen text the host's model makes of a recording.
std::string screen_of(const Recorded& r) {
  const std::string bytes = read_file(testdata(std::string(r.name) + ".out"));
  EXPECT_FALSE(bytes.empty()) << "no recording " << testdata(std::string(r.name) + ".out");
  // As the host keeps a terminal's model: no scrollback.
  auto model = term::TerminalModel::with_scrollback(r.columns, r.rows, 0);
  model.advance(bytes);
  return model.screen_text();
}

TEST(AttentionRecordedScreens, TheModelShowsWhatTmuxShowed) {
  for (const auto& r : kRecorded) {
    EXPECT_EQ(screen_of(r), tmux_text(read_file(testdata(std::string(r.name) + ".screen")))) << r.name;
  }
}

}  // namespace

// A question as the failures print it.
void PrintTo(const Question& q, std::ostream* os) {
  for (const auto& line : q.words) *os << "\n  " << line;
  for (std::size_t i = 0; i < q.options.size(); ++i) *os << "\n  " << q.first_number + int(i) << ". " << q.options[i];
  if (q.cut) *os << "\n  (cut)";
}

namespace {

const Recorded& recorded(std::string_view name) {
  const auto found = std::ranges::find(kRecorded, name, &Recorded::name);
  if (found == std::end(kRecorded)) std::abort();
  return *found;
}

// A question is its words and options: the same question drawn under a
// blinking mark, or wrapped anew at another size, keeps its name; the same
// words over other options, or over another command, are another question.
TEST(AttentionRecordedScreens, AQuestionIsNamedByItsWordsAndOptions) {
  struct Pair {
    const char* a;
    const char* b;
    bool same;
  };
  const Pair pairs[] = {
      {"claude-2.1.358-permission-blink-on-59x22", "claude-2.1.358-permission-blink-off-59x22", true},
      {"claude-2.1.358-permission-blink-on-40x9", "claude-2.1.358-permission-blink-off-40x9", true},
      {"asker-1-staging-59x22", "asker-1-production-59x22", false},
      {"asker-1-staging-40x9", "asker-1-production-40x9", false},
      {"claude-2.1.358-permission-59x22", "claude-2.1.358-permission-blink-on-59x22", false},
      {"claude-2.1.358-permission-59x22", "claude-2.1.358-layer-permission-59x22", false},
  };
  for (const auto& p : pairs) {
    const auto a = asked_question(screen_of(recorded(p.a)));
    const auto b = asked_question(screen_of(recorded(p.b)));
    ASSERT_TRUE(a && b) << p.a << " / " << p.b;
    EXPECT_EQ(question_key(*a) == question_key(*b), p.same) << p.a << " / " << p.b;
  }
  // What the key is made of, as a person reads it.
  const auto blinking = asked_question(screen_of(recorded("claude-2.1.358-permission-blink-off-59x22")));
  ASSERT_TRUE(blinking);
  EXPECT_EQ(blinking->words, (std::vector<std::string>{"Bash command", "Run the command the prompt names",
                                                       "touch blinking.txt", "Do you want to proceed?"}));
  EXPECT_EQ(blinking->options,
            (std::vector<std::string>{"Yes", "Yes, and always allow access to /var/tmp/korvale-agent-record/home/project "
                                             "from this project",
                                      "Yes, and switch to auto mode \u00B7 auto mode handles these prompts for you",
                                      "No"}));
  // The layer's long path wrapped at each size is one question; the small
  // node shows a part of its list, which agrees with the whole.
  const auto wide = asked_question(screen_of(recorded("claude-2.1.358-layer-permission-120x40")));
  for (const char* other : {"claude-2.1.358-layer-permission-80x24", "claude-2.1.358-layer-permission-59x22",
                            "claude-2.1.358-layer-permission-50x10", "claude-2.1.358-layer-permission-40x9"}) {
    const auto narrow = asked_question(screen_of(recorded(other)));
    ASSERT_TRUE(wide && narrow) << other;
    EXPECT_TRUE(same_rewrapped(*wide, *narrow) || same_rewrapped(*narrow, *wide))
        << other << ::testing::PrintToString(*wide) << "\nand" << ::testing::PrintToString(*narrow);
  }
}

TEST(AttentionRecordedScreens, EachScreenAsksWhatAPersonReadsThere) {
  for (const auto& r : kRecorded) {
    const std::string text = screen_of(r);
    EXPECT_EQ(asks_now(text), r.asks) << r.name;
    EXPECT_EQ(limit_notice(text).has_value(), r.at_limit) << r.name;
  }
}

// The attention tick's pass for one terminal: the screen when the tracker
// wants it, then the clock.
void pass(Tracker& tracker, std::uint64_t now, const std::string& screen) {
  if (tracker.wants_screen(now)) tracker.observe(now, observe::Screen{screen});
  tracker.observe(now, observe::Tick{});
}

// The program drew the screen in one burst at `drawn`; the tick passes
// every kTickMs from `first_pass` on. Returns when the tracker first showed
// `state`, or nothing.
std::optional<std::uint64_t> flagged_at(const Recorded& r, const std::string& screen, std::uint64_t first_pass) {
  constexpr std::uint64_t t0 = 1'700'000'000'000;
  const std::uint64_t drawn = t0 + 2'000;
  Tracker tracker(r.kind, t0);
  if (r.before == Before::HookedTurn) tracker.observe(t0 + 1'000, observe::Hook{"UserPromptSubmit", "{}"});
  if (r.before == Before::SessionStarted) tracker.observe(t0 + 1'000, observe::Hook{"SessionStart", "{}"});
  tracker.observe(drawn, observe::Output{screen.size()});
  for (std::uint64_t now = first_pass; now <= drawn + 5'000; now += kTickMs) {
    pass(tracker, now, screen);
    if (r.waits && tracker.status().state == *r.waits) {
      EXPECT_EQ(tracker.status().reason, r.reason) << r.name;
      EXPECT_EQ(tracker.status().source, host_wire::attention::Source::Heuristic) << r.name;
      return now - drawn;
    }
  }
  const State shown = tracker.status().state;
  EXPECT_TRUE(shown != State::NeedsInput && shown != State::NeedsApproval) << r.name;
  return std::nullopt;
}

// The host's tracker over the screens a program draws in turn: one id while
// a mark blinks above its question, another for other options.
TEST(AttentionRecordedScreens, TheTrackerKeepsAQuestionsIdWhileItIsAskedAndOnlyThen) {
  const auto ids = [](std::initializer_list<const char*> names) {
    const Recorded& first = recorded(*names.begin());
    constexpr std::uint64_t t0 = 1'700'000'000'000;
    Tracker tracker(first.kind, t0);
    if (first.kind == Kind::AgentHooks) tracker.observe(t0 + 100, observe::Hook{"UserPromptSubmit", "{}"});
    std::vector<std::string> seen;
    std::uint64_t now = t0 + 1'000;
    for (const char* name : names) {
      const std::string screen = screen_of(recorded(name));
      tracker.observe(now, observe::Output{screen.size()});
      // Long enough for a change to show that it moves by itself, or not.
      for (std::uint64_t end = now + 1'000 + kChangeSettleMs; now < end; now += kTickMs) pass(tracker, now, screen);
      seen.push_back(tracker.status().prompt.value_or(""));
    }
    return seen;
  };
  const auto blinking = ids({"claude-2.1.358-permission-blink-on-59x22", "claude-2.1.358-permission-blink-off-59x22",
                             "claude-2.1.358-permission-blink-on-59x22", "claude-2.1.358-permission-blink-off-59x22"});
  ASSERT_FALSE(blinking.front().empty());
  EXPECT_EQ(std::ranges::count(blinking, blinking.front()), 4) << "one id while it blinks";
  for (const auto& twice : {ids({"asker-1-staging-59x22", "asker-1-production-59x22"}),
                             ids({"asker-1-staging-40x9", "asker-1-production-40x9"})}) {
    ASSERT_FALSE(twice[0].empty() || twice[1].empty());
    EXPECT_NE(twice[0], twice[1]) << "two lists, two questions";
  }
}

// A first question answered with a choice that fails at once stands: the
// program draws why under it, or at the smallest size nothing at all, and
// the question is asked again, never left for idle.
// Answered at once or long after the program last drew, never idle: at
// the smallest size nothing new is drawn for the choice, and quiet since
// the last output is no turn that ended.
TEST(AttentionRecordedScreens, AFirstQuestionWhoseChoiceFailedStandsAsked) {
  for (const std::uint64_t answered_after : {2'000, 11'000}) {
    for (const auto& [asked, failed] :
         {std::pair{"gemini-0.72.0-sign-in-59x22", "gemini-0.72.0-sign-in-failed-59x22"},
          std::pair{"gemini-0.72.0-sign-in-40x9", "gemini-0.72.0-sign-in-failed-40x9"}}) {
      SCOPED_TRACE(std::string(failed) + " answered after " + std::to_string(answered_after));
      const std::string before = screen_of(recorded(asked));
      const std::string after = screen_of(recorded(failed));
      constexpr std::uint64_t t0 = 1'700'000'000'000;
      Tracker tracker(Kind::AgentHooks, t0);
      tracker.observe(t0 + 100, observe::Hook{"SessionStart", "{}"});
      tracker.observe(t0 + 1'000, observe::Output{before.size()});
      std::uint64_t now = t0 + 1'000;
      for (; now < t0 + 1'000 + answered_after; now += kTickMs) pass(tracker, now, before);
      ASSERT_EQ(tracker.status().state, State::NeedsInput);
      const auto first = tracker.status().prompt;
      tracker.observe(now, observe::Typed{observe::Screen{before}});
      tracker.observe(now, observe::Answer{});
      // What it drew for the choice: at the smallest size, nothing new.
      if (after != before) tracker.observe(now + 50, observe::Output{after.size()});
      for (const std::uint64_t end = now + 12'000; now < end; now += kTickMs) {
        pass(tracker, now, after);
        ASSERT_NE(tracker.status().state, State::Idle) << "at " << now - t0;
      }
      EXPECT_EQ(tracker.status().state, State::NeedsInput);
      EXPECT_EQ(tracker.status().reason, "How would you like to authenticate for this project?");
      EXPECT_NE(tracker.status().prompt, first) << "asked anew";
    }
  }
}

TEST(AttentionRecordedScreens, ASettledPromptIsFlaggedWithinASecondAndNothingElseIs) {
  constexpr std::uint64_t drawn = 1'700'000'000'000 + 2'000;
  for (const auto& r : kRecorded) {
    const std::string screen = screen_of(r);
    // Wherever the tick's period falls against the drawing.
    for (const std::uint64_t phase : {std::uint64_t{0}, std::uint64_t{1}, kTickMs / 2, kTickMs - 1}) {
      const auto after = flagged_at(r, screen, drawn + phase);
      if (!r.waits) {
        EXPECT_EQ(after, std::nullopt) << r.name;
        continue;
      }
      ASSERT_TRUE(after) << r.name << " never shows state " << static_cast<int>(*r.waits);
      // Half a second at most, which leaves the other half to a loaded machine.
      EXPECT_LE(*after, kScreenSettleMs + kTickMs) << r.name << " at phase " << phase;
      EXPECT_LE(kScreenSettleMs + kTickMs, 500u);
    }
  }
}

// Approve and deny pick the option the screen draws for them, wherever the
// program puts its cursor first; a screen that shows no such option gets
// no keys.
TEST(AttentionRecordedScreens, ApproveAndDenyPickTheOptionTheScreenDrawsForThem) {
  struct Expected {
    const char* name;
    // Cursor, target, target's words; or why there is none.
    std::expected<AnswerPick, AnswerError::Kind> approve;
    std::expected<AnswerPick, AnswerError::Kind> deny;
  };
  // Every program's question offers Esc for declining, in its footer or its
  // declining option: Deny is that one key.
  const AnswerPick esc{.option = "Esc", .key = "\x1b"};
  using enum AnswerError::Kind;
  const Expected cases[] = {
      {"claude-2.1.358-permission-120x40", AnswerPick{0, 0, "Yes"}, esc},
      {"claude-2.1.358-permission-80x24", AnswerPick{0, 0, "Yes"}, esc},
      {"claude-2.1.358-auto-mode-permission-120x40", AnswerPick{0, 1, "Yes"}, esc},
      {"claude-2.1.358-auto-mode-permission-80x24", AnswerPick{0, 1, "Yes"}, esc},
      {"claude-2.1.358-permission-59x22", AnswerPick{0, 0, "Yes"}, esc},
      {"claude-2.1.358-auto-mode-permission-59x22", AnswerPick{0, 1, "Yes"}, esc},
      {"codex-0.177.3-approval-120x40", AnswerPick{0, 0, "Yes, proceed (y)"}, esc},
      {"codex-0.177.3-approval-80x24", AnswerPick{0, 0, "Yes, proceed (y)"}, esc},
      {"codex-0.177.3-approval-59x22", AnswerPick{0, 0, "Yes, proceed (y)"}, esc},
      {"gemini-0.72.0-approval-120x40", AnswerPick{0, 0, "Allow once"}, esc},
      {"gemini-0.72.0-approval-59x22", AnswerPick{0, 0, "Allow once"}, esc},
      {"copilot-1.0.102-approval-120x40", AnswerPick{0, 0, "Yes"}, esc},
      {"copilot-1.0.102-approval-59x22", AnswerPick{0, 0, "Yes"}, esc},
      // A notice that asks approval, its footer cut at a new node's size:
      // Enter goes on, Esc cancels.
      {"claude-2.1.358-auto-mode-notice-120x40", AnswerPick{.option = "Enter", .key = "\r"}, esc},
      {"claude-2.1.358-auto-mode-notice-80x24", AnswerPick{.option = "Enter", .key = "\r"}, esc},
      {"claude-2.1.358-auto-mode-notice-59x22", AnswerPick{.option = "Enter", .key = "\r"}, esc},
      // At 50 x 10 and 40 x 9: the options a small node still draws.
      {"claude-2.1.358-permission-50x10", AnswerPick{0, 0, "Yes"}, esc},
      {"claude-2.1.358-permission-40x9", AnswerPick{0, 0, "Yes"}, esc},
      {"claude-2.1.358-auto-mode-permission-50x10", AnswerPick{0, 1, "Yes"}, esc},
      {"claude-2.1.358-auto-mode-notice-40x9", AnswerPick{.option = "Enter", .key = "\r"}, esc},
      {"codex-0.177.3-approval-50x10", AnswerPick{0, 0, "Yes, proceed (y)"}, esc},
      {"codex-0.177.3-approval-40x9", AnswerPick{0, 0, "Yes, proceed (y)"}, esc},
      {"gemini-0.72.0-approval-40x9", AnswerPick{0, 0, "Allow once"}, esc},
      // In a layer, its second option wrapped over the checkout's path.
      {"claude-2.1.358-layer-permission-120x40", AnswerPick{0, 0, "Yes"}, esc},
      {"claude-2.1.358-layer-permission-80x24", AnswerPick{0, 0, "Yes"}, esc},
      {"claude-2.1.358-layer-permission-59x22", AnswerPick{0, 0, "Yes"}, esc},
      {"claude-2.1.358-layer-permission-50x10", AnswerPick{0, 0, "Yes"}, esc},
      {"claude-2.1.358-layer-permission-41x9", AnswerPick{0, 0, "Yes"}, esc},
      {"claude-2.1.358-layer-permission-40x9", AnswerPick{0, 0, "Yes"}, esc},
      // Only the chosen "No" of its list drawn: one step down, to look again.
      {"claude-2.1.358-auto-mode-permission-40x9", AnswerPick{.from = 0, .to = 1, .step = true}, esc},
      {"claude-2.1.358-auto-mode-permission-41x9", AnswerPick{.from = 0, .to = 1, .step = true}, esc},
      // Its cursor and first options above the top: the first option, by its
      // number.
      {"copilot-1.0.102-approval-50x10", std::unexpected(NoCursor), esc},
      {"copilot-1.0.102-approval-41x9", AnswerPick{.option = "1", .key = "1"}, esc},
      {"copilot-1.0.102-approval-40x9", AnswerPick{.option = "1", .key = "1"}, esc},
      {"gemini-0.72.0-api-key-entry-120x40", std::unexpected(NoChoice), std::unexpected(NoChoice)},
      {"gemini-0.72.0-api-key-filled-40x9", std::unexpected(NoChoice), std::unexpected(NoChoice)},
      {"claude-2.1.358-working-120x40", std::unexpected(NoChoice), std::unexpected(NoChoice)},
      {"codex-0.177.3-working-120x40", std::unexpected(NoChoice), std::unexpected(NoChoice)},
      {"claude-2.1.358-ready-120x40", std::unexpected(NoChoice), std::unexpected(NoChoice)},
      {"claude-2.1.358-ready-40x9", std::unexpected(NoChoice), std::unexpected(NoChoice)},
  };
  for (const auto& c : cases) {
    const auto r =
        std::ranges::find_if(kRecorded, [&](const Recorded& x) { return std::string_view(x.name) == c.name; });
    ASSERT_NE(r, std::end(kRecorded)) << c.name;
    const std::string screen = screen_of(*r);
    const Answers both = pick_answers(screen);
    for (const bool approve : {true, false}) {
      const auto want = approve ? c.approve : c.deny;
      const auto pick = pick_answer(screen, approve);
      EXPECT_EQ(approve ? both.approve : both.deny, pick) << c.name << " read once";
      if (!want) {
        ASSERT_FALSE(pick) << c.name << (approve ? " approve" : " deny");
        EXPECT_EQ(pick.error().kind(), want.error())
            << c.name << (approve ? " approve: " : " deny: ") << pick.error().text();
        continue;
      }
      ASSERT_TRUE(pick) << c.name << (approve ? " approve: " : " deny: ") << pick.error().text();
      EXPECT_EQ(*pick, *want) << c.name << (approve ? " approve" : " deny");
    }
  }
}

// Walking the cut list as the desktop does: one step down from "No", and the
// screen the program drew then ("❯ Yes") is answered with Enter.
TEST(AttentionRecordedScreens, AStepDownACutListShowsTheOptionThatApproves) {
  const auto r = std::ranges::find_if(kRecorded, [](const Recorded& x) {
    return std::string_view(x.name) == "claude-2.1.358-auto-mode-permission-40x9";
  });
  ASSERT_NE(r, std::end(kRecorded));
  std::string screen = screen_of(*r);
  const auto first = pick_answer(screen, true);
  ASSERT_TRUE(first && first->step);
  EXPECT_EQ(answer_keys(*first, false), "\x1b[B");
  // The program redraws its one line of the list with the cursor moved.
  const auto at = screen.find("\u276F No");
  ASSERT_NE(at, std::string::npos);
  screen.replace(at, std::string_view("\u276F No").size(), "\u276F Yes");
  const auto then = pick_answer(screen, true);
  ASSERT_TRUE(then);
  EXPECT_FALSE(then->step);
  EXPECT_EQ(then->option, "Yes");
  EXPECT_EQ(answer_keys(*then, false), "\r");
}

// A program its service turns away: a call it retries reads as work with the
// program's words for what fails, which its countdown does not change; one
// refused for a limit, and a notice of the limit, need the user.
TEST(AttentionRecordedScreens, AFailingCallIsSaidInTheProgramsWords) {
  struct Trouble {
    const char* name;
    State state;
    std::string reason;
  };
  const Trouble cases[] = {
      {"claude-2.1.358-unreachable-59x22", State::Running,
       "retrying: Connection refused \u2014 a firewall or proxy may be blocking it (ECONNREFUSED)"},
      {"claude-2.1.358-unreachable-40x9", State::Running,
       "retrying: Connection refused \u2014 a firewall or proxy may be blocking it\u2026"},
      {"codex-0.177.3-unreachable-59x22", State::Running, "retrying: Connection failed: error sending request"},
      {"codex-0.177.3-unreachable-40x9", State::Running, "retrying: Connection failed: error sending"},
      {"copilot-1.0.102-unreachable-59x22", State::Running,
       "retrying: Response was interrupted due to a server error."},
      {"claude-2.1.358-usage-limit-59x22", State::NeedsInput, "usage limit: Rate limited"},
      {"gemini-0.72.0-usage-limit-59x22", State::NeedsInput, "usage limit: Rate limit reached. Cooling down..."},
      {"copilot-1.0.102-usage-limit-59x22", State::NeedsInput, "usage limit: 429 The usage limit has been reached"},
  };
  constexpr std::uint64_t t0 = 1'700'000'000'000;
  for (const auto& c : cases) {
    const auto r =
        std::ranges::find_if(kRecorded, [&](const Recorded& x) { return std::string_view(x.name) == c.name; });
    ASSERT_NE(r, std::end(kRecorded)) << c.name;
    const std::string screen = screen_of(*r);
    Tracker tracker(r->kind, t0);
    if (r->before == Before::HookedTurn) tracker.observe(t0 + 1'000, observe::Hook{"UserPromptSubmit", "{}"});
    tracker.observe(t0 + 2'000, observe::Output{screen.size()});
    for (std::uint64_t now = t0 + 2'000; now <= t0 + 3'000; now += kTickMs) pass(tracker, now, screen);
    EXPECT_EQ(tracker.status().state, c.state) << c.name;
    EXPECT_EQ(tracker.status().reason, c.reason) << c.name;
  }
}

// A question answered No from here: the program stops at its prompt and
// says so, and sends no word of it; the tracker shows it idle, interrupted,
// as soon as the screen settled, not after its quiet time.
TEST(AttentionRecordedScreens, AQuestionAnsweredNoShowsTheAgentInterruptedAtOnce) {
  constexpr std::uint64_t t0 = 1'700'000'000'000;
  for (const auto& r : kRecorded) {
    if (std::string_view(r.name).find("denied-") == std::string_view::npos) {
      continue;
    }
    const std::string screen = screen_of(r);
    // A small node may have no room left for the line that says so (Gemini
    // CLI's and Copilot CLI's composers fill the smallest): the Esc that
    // denied tells it.
    const bool readable = interrupted(screen);
    if (r.rows > 10) {
      EXPECT_TRUE(readable) << r.name;
    }
    Tracker tracker(r.kind, t0);
    if (r.before == Before::HookedTurn) tracker.observe(t0 + 1'000, observe::Hook{"UserPromptSubmit", "{}"});
    tracker.observe(t0 + 2'000, observe::Output{3'000});
    tracker.observe(t0 + 2'500, observe::Screen{"Do you want to proceed?\n\u276F 1. Yes\n  2. No"});
    ASSERT_EQ(tracker.status().state, State::NeedsApproval) << r.name;
    tracker.observe(t0 + 3'000, observe::Answer{.cancel = true});
    const std::uint64_t drawn = t0 + 3'100;
    tracker.observe(drawn, observe::Output{screen.size()});
    std::optional<std::uint64_t> idle_after;
    for (std::uint64_t now = drawn; now <= drawn + 5'000 && !idle_after; now += kTickMs) {
      pass(tracker, now, screen);
      if (tracker.status().state == State::Idle) idle_after = now - drawn;
    }
    ASSERT_TRUE(idle_after) << r.name;
    EXPECT_LE(*idle_after, kScreenSettleMs + kTickMs) << r.name;
    EXPECT_EQ(tracker.status().reason, std::string(host_wire::attention::kInterrupted)) << r.name;
  }
}

// The submit watch on the real screens of Gemini CLI and Codex: armed for
// a task where the composer shows its placeholder (also while a turn is at
// work: Gemini CLI queues what is submitted then), and an Enter sent again
// only where the composer still holds the task, never at work, at a
// question, or for the prompt a turn shows in its history.
TEST(AttentionRecordedScreens, TheSubmitWatchSendsEnterOnlyWhereTheComposerKeptTheTask) {
  // What gemini-kept typed (testdata/record.py), its line ends carriage returns.
  const std::string task =
      "\x1b[200~[korvale] Task t-1 from Desk:\r\rrun: touch kept-by-gemini.txt\r\rWhen finished, report back with: "
      "korvale result t-1 <summary>\rOnly `korvale result` completes this task.\x1b[201~";
  const std::string short_task =
      "\x1b[200~Please look at the flaky test in ci.yml and fix what makes it flaky\rrun: touch "
      "kept-short.txt\x1b[201~";
  const auto bytes = [](std::string_view text) { return std::vector<std::uint8_t>(text.begin(), text.end()); };
  // Where each program's composer shows its placeholder at the bottom.
  const std::string_view empty_composer[] = {"-ready-",  "-working-",     "-done-",
                                             "-denied-", "-usage-limit-", "-unreachable-"};
  const Status running{State::Running, std::nullopt, Source::Heuristic, 60, 0};
  std::size_t armed = 0;
  std::size_t resent = 0;
  for (const auto& r : kRecorded) {
    const std::string_view name = r.name;
    const bool gemini = name.starts_with("gemini-");
    if (!gemini && !name.starts_with("codex-")) continue;
    const Composer composer = gemini ? Composer::Gemini : Composer::Codex;
    const std::string screen = screen_of(r);
    const bool empty =
        std::ranges::any_of(empty_composer, [&](std::string_view s) { return name.find(s) != name.npos; });
    const auto watch = SubmitWatch::arm(bytes(task), screen, 0, composer);
    EXPECT_EQ(watch.has_value(), empty) << name;
    armed += watch.has_value();

    const SubmitWatch kept_task{"[korvale] Task t-1 from Desk:", 0, true, composer, 2};
    const SubmitWatch kept_short{"Please look at the flaky test in ci.yml ", 0, false, composer, 2};
    // The prompts of the other recordings, which their history shows.
    const SubmitWatch recorded{gemini ? "run: touch made-by-gemini.txt" : "run unsandboxed: touch made-by-codex.txt", 0,
                               false, composer, 2};
    const bool kept_paste = name.find("-kept-paste-") != name.npos;
    const bool kept_text = name.find("-kept-text-") != name.npos;
    EXPECT_EQ(may_resubmit(screen, running, kept_task, true), kept_paste) << name;
    EXPECT_EQ(may_resubmit(screen, running, kept_short, true), kept_text) << name;
    EXPECT_FALSE(may_resubmit(screen, running, recorded, true)) << name;
    EXPECT_FALSE(may_resubmit(screen, running, kept_task, false)) << name << " not quiet";
    resent += kept_paste || kept_text;
    if (gemini && (kept_paste || kept_text)) {
      // As the watch of that submit, armed on the program's ready screen.
      const auto ready = std::ranges::find_if(kRecorded, [&](const Recorded& x) {
        return std::string_view(x.name).starts_with("gemini-0.72.0-ready-") && x.columns == r.columns &&
               x.rows == r.rows;
      });
      if (ready == std::end(kRecorded)) continue;
      const auto armed_there = SubmitWatch::arm(bytes(kept_paste ? task : short_task), screen_of(*ready), 0, composer);
      ASSERT_TRUE(armed_there) << ready->name;
      EXPECT_EQ(armed_there->long_prompt, kept_paste) << name;
      EXPECT_TRUE(may_resubmit(screen, running, *armed_there, true)) << name;
    }
  }
  EXPECT_GT(armed, 20u);
  EXPECT_EQ(resent, 12u);
}

TEST(AttentionAnswers, TheKeysMoveThenConfirmInTheTerminalsCursorMode) {
  EXPECT_EQ(answer_keys(AnswerPick{0, 2, "No (esc)", "\x1b"}, false), "\x1b");
  EXPECT_EQ(answer_keys(AnswerPick{.option = "Enter", .key = "\r"}, true), "\r");
  EXPECT_EQ(answer_keys(AnswerPick{0, 0, "Yes"}, false), "\r");
  EXPECT_EQ(answer_keys(AnswerPick{0, 2, "No"}, false), "\x1b[B\x1b[B\r");
  EXPECT_EQ(answer_keys(AnswerPick{1, 0, "Yes"}, false), "\x1b[A\r");
  EXPECT_EQ(answer_keys(AnswerPick{0, 1, "Yes"}, true), "\x1bOB\r");
  EXPECT_EQ(answer_keys(AnswerPick{2, 0, "Yes"}, true), "\x1bOA\x1bOA\r");
  // A step through a cut list is one press and no Enter, up from the first
  // drawn option too.
  EXPECT_EQ(answer_keys(AnswerPick{.from = 0, .to = 1, .step = true}, false), "\x1b[B");
  EXPECT_EQ(answer_keys(AnswerPick{.from = 0, .to = std::size_t{0} - 1, .step = true}, false), "\x1b[A");
  EXPECT_EQ(answer_keys(AnswerPick{.from = 3, .to = 2, .step = true}, true), "\x1bOA");
}

}  // namespace
}  // namespace attention
