#pragma once

#include <span>
#include <string_view>

// The command-line tool's verbs as its texts show them: each verb's name and
// its lines in the help, one row a verb in the tool's table order. The help,
// the Markdown reference and the agent skill (texts.h) are made from these
// rows, and the tool's own table of handlers is checked against them at
// compile time, so that what the texts say and what the tool runs never
// disagree. To change a verb's lines, edit this file.
namespace cli_reference {

// The parts of the help, in the order it shows them.
enum class Part {
  Agents,
  GivenTask,
  Notes,
  Files,
  Portals,
  Orchestrator,  // needs the orchestrator role and the canvas open
  Integrations,  // the agent programs' hooks: not in the skill
  Other,         // the tool itself: only in the help
};

// A usage form and what it does.
struct Row {
  std::string_view usage;
  std::string_view description;
};

// A verb's line in the help, and the part it stands in.
struct HelpLine {
  Part part;
  Row row;
};

// A verb as the texts know it; another name of a verb ("-h") has no lines.
struct VerbLines {
  std::string_view name;
  std::span<const HelpLine> usage;
};

// ---- each verb's lines in the help

inline constexpr HelpLine kList[] = {{Part::Agents, {"list", "Who and what is connected to you"}}};
inline constexpr HelpLine kPeers[] = {{Part::Agents, {"peers", "The same agents as JSON"}}};
inline constexpr HelpLine kAsk[] = {
    {Part::Agents,
     {"ask <agent> <prompt...>",
      "Give an agent a task and wait for its result (up to 10 minutes; exit code 3 if it leaves off without one)"}},
    {Part::Agents, {"ask <agent> --raw <input...>", R"(Type raw keystrokes (escapes: \\ \n \r \t \e \xHH))"}},
    {Part::Agents,
     {R"(ask --batch '{"A":"...","B":"..."}')", "Ask several agents in parallel; JSON results sorted by name"}},
};
// With the flags that ask and send share, shown after send.
inline constexpr HelpLine kSend[] = {
    {Part::Agents, {"send <agent> <prompt...>", "Give a task without waiting; prints the task id"}},
    {Part::Agents,
     {"ask|send <agent> --done-when <text> <prompt...>",
      "A task with a contract: also --minutes, --tokens, --max-rounds, --file, --decision"}},
    {Part::Agents,
     {"ask|send <agent> --reroute <prompt...>",
      "If that agent is at a usage limit, an idle agent with its role takes it"}},
    {Part::Agents,
     {"ask|send <agent> --rework <task-id> <prompt...>",
      "This task redoes or fixes that one (it was rejected or failed)"}},
    {Part::Agents,
     {"ask|send <agent> --replaces <task-id> <prompt...>",
      "This task takes the place of one you sent that is still running; that one stops"}},
};
inline constexpr HelpLine kCheck[] = {{Part::Agents, {"check <agent>", "Show an agent's current screen"}}};
inline constexpr HelpLine kWait[] = {
    {Part::Agents, {"wait <task-id> [ms]", "Wait for a task's result (JSON; exit code 3 if none came in time; default 30000)"}}};
inline constexpr HelpLine kTasks[] = {{Part::Agents, {"tasks", "Tasks you sent or received (JSON)"}}};
inline constexpr HelpLine kCancel[] = {
    {Part::Agents, {"cancel <task-id> [reason...]", "Stop a task you sent, and every task handed on from it"}}};
inline constexpr HelpLine kNext[] = {
    {Part::GivenTask, {"next [ms]", "Wait for your next task (JSON, or null on timeout; default 30000)"}}};
inline constexpr HelpLine kResult[] = {
    {Part::GivenTask, {"result [--failed] <task-id> <summary...>", "Report the outcome; only this completes a task"}}};
inline constexpr HelpLine kRecruit[] = {
    {Part::Orchestrator,
     {"recruit <name> [--preset <agent>] [--role <role>] [--replace <agent>]", "Add an agent to the canvas"}}};
inline constexpr HelpLine kDismiss[] = {{Part::Orchestrator, {"dismiss <agent>", "Remove an agent"}}};
inline constexpr HelpLine kConnect[] = {{Part::Orchestrator, {"connect <from> <to>", "Wire two things together"}}};
inline constexpr HelpLine kNote[] = {
    {Part::Notes, {"note list", "Connected notes (JSON)"}},
    {Part::Notes, {"note read <note> [start [count]]", "Numbered lines"}},
    {Part::Notes, {"note write <note> <content...>", "Replace the content (- reads it from stdin)"}},
    {Part::Notes, {"note append <note> <content...>", "Add to the end (- reads it from stdin)"}},
    {Part::Notes, {"note edit <note> <old> <new>", "Replace one exact occurrence"}},
    {Part::Orchestrator, {"note create <name> [content...]", "Create a note"}},
};
inline constexpr HelpLine kFiles[] = {
    {Part::Files,
     {"files",
      "Files the user shared with the canvas (in .korvale/files): full paths, newest last; nothing while none is "
      "shared"}}};
inline constexpr HelpLine kSync[] = {
    {Part::Files,
     {"sync [machine]", "Sync git across the canvas's machines now (`korvale-<machine>/*`, `korvale-local/*`)"}}};
inline constexpr HelpLine kPortal[] = {
    {Part::Portals, {"portal devices", "Connected devices (device portals are not available yet)"}},
    {Part::Portals,
     {"portal <verb> <portal> [args...]",
      "navigate, click, fill, type, key, screenshot, ... (all verbs: help --markdown)"}},
    {Part::Orchestrator, {"portal create <url> [--name <name>] [--size WxH]", "Open a browser portal"}},
    {Part::Orchestrator, {"portal close <portal>", "Close a portal's page (it reopens on next use)"}},
};
inline constexpr HelpLine kAgentEvent[] = {
    {Part::Integrations, {"agent-event [--if-bridged]", "Forward a hook payload from stdin"}}};
inline constexpr HelpLine kCodexNotify[] = {
    {Part::Integrations,
     {"codex-notify [--user-notify] <json>",
      "Forward a Codex notify payload (--user-notify: and run Codex's own notify)"}}};
inline constexpr HelpLine kOpen[] = {
    {Part::Integrations, {"open <url>", "Show a web address in the user's browser (BROWSER runs `korvale <url>`)"}}};
inline constexpr HelpLine kHelp[] = {
    {Part::Other, {"help [--markdown | --skill]", "This text, the CLI reference, or the agent skill"}}};
inline constexpr HelpLine kVersion[] = {{Part::Other, {"--version", "Print the version"}}};

// ---- the verbs; within a part of the help their lines follow this order

inline constexpr VerbLines kVerbLines[] = {
    {.name = "list", .usage = kList},
    {.name = "peers", .usage = kPeers},
    {.name = "ask", .usage = kAsk},
    {.name = "send", .usage = kSend},
    {.name = "check", .usage = kCheck},
    {.name = "wait", .usage = kWait},
    {.name = "tasks", .usage = kTasks},
    {.name = "cancel", .usage = kCancel},
    {.name = "next", .usage = kNext},
    {.name = "result", .usage = kResult},
    {.name = "recruit", .usage = kRecruit},
    {.name = "dismiss", .usage = kDismiss},
    {.name = "connect", .usage = kConnect},
    {.name = "note", .usage = kNote},
    {.name = "files", .usage = kFiles},
    {.name = "sync", .usage = kSync},
    {.name = "portal", .usage = kPortal},
    {.name = "agent-event", .usage = kAgentEvent},
    {.name = "codex-notify", .usage = kCodexNotify},
    {.name = "open", .usage = kOpen},
    {.name = "help", .usage = kHelp},
    {.name = "-h"},
    {.name = "--help"},
    {.name = "--version", .usage = kVersion},
    {.name = "-V"},
    // Started by a sandboxed terminal, not by agents: no line in the help.
    {.name = "sandbox-run"},
};

// `portal <verb>`'s verbs, in the Markdown reference only.
inline constexpr Row kPortalVerbs[] = {
    {"navigate <portal> <url>", "Open a URL"},
    {"back <portal>", "Back one page"},
    {"forward <portal>", "Forward one page"},
    {"reload <portal>", "Load the page again"},
    {"tabs <portal>", "List the portal's tabs"},
    {"tab-new <portal> [url]", "Open another tab and show it"},
    {"tab <portal> <n>", "Show tab n (from 1)"},
    {"tab-close <portal> <n>", "Close tab n (not the first)"},
    {"info <portal>", "URL, title and viewport"},
    {"snapshot <portal>", "Accessibility snapshot with @e refs"},
    {"screenshot <portal>", "Save a PNG and print its path"},
    {"click <portal> <target>", "Click an element"},
    {"fill <portal> <target> <value...>", "Set a field's value"},
    {"type <portal> <text...>", "Type into the focused element"},
    {"select-all <portal> [target]", "Select all text"},
    {"clear <portal> [target]", "Clear a field"},
    {"hover <portal> <target>", "Hover an element"},
    {"focus <portal> <target>", "Focus an element"},
    {"select <portal> <target> <option...>", "Choose a select option"},
    {"check <portal> <target>", "Tick a checkbox"},
    {"uncheck <portal> <target>", "Untick a checkbox"},
    {"scroll <portal> <up|down|left|right> [px] [target]", "Scroll (default 600 px)"},
    {"scroll-into-view <portal> <target>", "Scroll an element into view"},
    {"text <portal> <target>", "An element's text"},
    {"html <portal>", "The page HTML"},
    {"eval <portal> <expression...>", "Evaluate JavaScript"},
    {"logs-start <portal>", "Start capturing console logs"},
    {"logs <portal>", "Captured console logs"},
    {"resize <portal> <WxH>", "Set the viewport (100\u20138192 px per side)"},
    {"ua <portal> [preset]", "Set or reset the user agent"},
    {"key <portal> <chord>", "Press a key chord such as ctrl+a"},
    {"button <portal> <home|lock|side>", "Press a device button (device portals; not yet)"},
    {"launch <portal> <app>", "Launch a device app (device portals; not yet)"},
    {"terminate <portal> <app>", "Stop a device app (device portals; not yet)"},
    {"swipe <portal> <from> <to>", "Swipe on a device (device portals; not yet)"},
    {"boot <portal>", "Boot a device (device portals; not yet)"},
    {"shutdown <portal>", "Shut a device down (device portals; not yet)"},
    {"adb <portal> <args...>", "Run adb against an Android device (device portals; not yet)"},
};

}  // namespace cli_reference
