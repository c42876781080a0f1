/*
 * Builds the Markdown instructions for an agent from two fixed texts and an optional role. The
 * texts are constants, and compose puts a heading over each part that applies and joins the parts.
 * The canvas text explains how to work with neighbours and notes, and the orchestrator text adds
 * the commands that change the canvas. Both spell out command names and options, so a change to
 * those in the tool has to be carried over here by hand.
 */
#include "agents/instructions/compose.h"

#include <string_view>
#include <vector>

namespace agents::instructions {

namespace {

// How an agent on the canvas reaches its neighbours; every command named
// here is one the tool really has.
constexpr std::string_view kCanvasText =
    "You run in a terminal on a Korvale canvas. The other agents on it (such as Builder or Reviewer) are separate "
    "programs in terminals of their own, not your sub-agents. Its notes (such as Plan or Transcript) are shared notes "
    "on the canvas, not files in your project. `korvale list` shows the agents and notes wired to you.\n"
    "\n"
    "- When the user or your role asks you to hand work to an agent, give that agent the task with "
    "`korvale ask <name> \"<task>\"` (waits for the result) or `korvale send <name> \"<task>\"` (does not wait); do "
    "not do that work with your own sub-agents or task tools. When `korvale ask` ends with exit code 3, that agent "
    "stopped, was interrupted or hit a usage limit without a result: the task stays open, and its result is typed "
    "into your terminal when it comes (`korvale wait <task id>` waits for it).\n"
    "- When the user or your role names a note, read it with `korvale note read <note>` and change it with "
    "`korvale note append <note> \"<text>\"` (adds to the end) or `korvale note write <note> \"<text>\"` (replaces "
    "it); create or edit no file for it. Pipe a command's output, or text with quotes in it, through `-` instead of "
    "quoting it, as in `git log --oneline -5 | korvale note append <note> -`.\n"
    "- When a task from another agent arrives in your terminal, do it and report with "
    "`korvale result <task id> \"Done: <summary>\"`, as the task says: the summary quoted as one argument after "
    "its first word.\n"
    "- Work sent again because a reviewer rejected it or it failed carries `--rework <task id>` with the id of the "
    "task that produced the work, not of its review; change a still-running task by sending the new one with "
    "`--replaces <task id>`, which stops the old one.\n"
    "- A wired terminal that runs a plain shell (`korvale list` shows it as `shell`, or with no agent) takes no "
    "tasks; type a command the user wants run there with `korvale ask <terminal> --raw '<command>\\r'` (`\\r` "
    "presses Enter) and read its output with `korvale check <terminal>`.\n"
    "- Files the user shares with the canvas (dropped or pasted into a terminal, such as screenshots) are copied into "
    "the project's `.korvale/files` folder, which stays out of git; read a file a prompt names from that path, and "
    "`korvale files` lists them all, newest last.\n"
    "- `korvale help` lists every command.";

// Can be sent without the canvas text, as compose takes the two flags separately, so it has to
// make sense alone. Adjacent literals are joined with nothing between them: a wrapped line needs
// its trailing space and a finished bullet its "\n", or words and bullets run together. The last
// line has no "\n", because compose adds the space between sections. The quoted error message
// helps only while it matches what the tool prints.
constexpr std::string_view kOrchestratorText =
    "You coordinate this Korvale canvas. The user turned on orchestrator mode for this terminal only; agents you add "
    "never get it.\n"
    "\n"
    "Your job is to build and wire the team the user asks for: recruit agents, create notes, open browser or device "
    "portals, connect each teammate to the context it needs, and hand out work with `korvale ask`.\n"
    "\n"
    "Only you can run `korvale recruit`, `korvale dismiss`, `korvale connect`, `korvale note create` and "
    "`korvale portal create`. Notes and portals already connected to you need no special mode.\n"
    "\n"
    "Guidelines:\n"
    "- Run `korvale list` first and reuse a teammate whose role fits.\n"
    "- Before each `korvale recruit`, ask the user which agent the recruit should run (Claude Code, Codex, OpenCode, "
    "Grok, Antigravity, Copilot CLI, Gemini CLI, or Shell for an empty terminal) and pass it with `--preset`; leave "
    "`--preset` out only when the user said to use the same agent as you.\n"
    "- Give each recruit a short, unique codename, and a `--role` (such as Builder or Reviewer) when one fits.\n"
    "- Do not tell recruits that they can recruit or rewire the canvas; they cannot.\n"
    "- Prefer delegating with `korvale ask` over creating duplicates.\n"
    "- When a Reviewer rejects work, hand it back with `korvale ask <name> --rework <task id> \"<what to fix>\"`, "
    "where the task id is that of the task that produced the rejected work (the Builder's task), not the review's.\n"
    "- If a command fails with \"this terminal is not an Orchestrator\", stop changing the canvas and ask the user to "
    "turn orchestrator mode on.";

}  // namespace

// The three inputs are independent, and with none of them set the result is an empty string. The
// role's name and instructions go in word for word, so Markdown inside them becomes part of the
// whole text.
std::string compose(bool canvas, bool orchestrator, const std::optional<roles::ResolvedRole>& role) {
  // Gathering the sections first keeps the joining below free of any knowledge about which of them
  // apply. The order of the three lines that follow is the order in the output.
  std::vector<std::string> sections;
  // The explicit std::string is needed because a string literal and a string_view cannot be added
  // with "+".
  if (canvas) sections.push_back("# Korvale canvas\n\n" + std::string(kCanvasText));
  if (orchestrator) sections.push_back("# ORCHESTRATOR\n\n" + std::string(kOrchestratorText));
  // A role with empty instructions still gets its heading: the name "Empty" gives "# Role:
  // Empty\n\n".
  if (role) sections.push_back("# Role: " + role->name + "\n\n" + role->instructions);
  std::string out;
  for (const std::string& section : sections) {
    // Each section starts with a heading and is never empty, so out is empty only before the first
    // one. The separator therefore stands between sections and never at either end: a role alone
    // comes out unchanged, and two sections get a single "\n\n" between them.
    if (!out.empty()) out += "\n\n";
    out += section;
  }
  return out;
}

}  // namespace agents::instructions
