// The canvas view's agent sheet on a real session: saving through the
// core, refusals kept on the sheet, and session answers that belong to the
// opening that asked for them.
#include <gtest/gtest.h>

#include <fstream>

#include "korvale-desktop/canvas/agents/sheet/open_sheet.h"
#include "korvale-desktop/canvas/agent_sheet/arguments.h"
#include "korvale-desktop/canvas/agents/agent_terminals.h"
#include "korvale-desktop/canvas/canvas_view.h"
#include "korvale-desktop/canvas/view_deps.h"
#include "korvale-desktop/machines/terminal_hub/job.h"
#include "korvale-desktop/testing/canvas_entry.h"
#include "test_support/test_support.h"

namespace korvale_desktop::canvas {
namespace {

namespace cmd = app_core::command;
namespace preset = model::node::preset;
using test_support::TempDir;

// The fixture passes this entry both to the document it builds and to the view it creates, so the
// two describe the same canvas.
model::registry::VirtualCanvas entry_of() { return korvale_desktop::testing::main_canvas_entry(); }

// Two Codex terminal nodes on a canvas view, with a temporary folder as the home. Members are
// destroyed in reverse order, so the fixture lets go of the view before the job receiver, the hub
// and the folder.
struct SheetFixture {
  TempDir temp;
  machines::terminal_hub::TerminalHub hub;
  machines::terminal_hub::JobReceiver jobs;
  std::shared_ptr<CanvasView> view;
  model::NodeId first{}, second{};

  // The hub and its job receiver come as one pair. Delegating to the second constructor gives that
  // pair a name, so each half can be moved into its own member.
  SheetFixture() : SheetFixture(machines::terminal_hub::TerminalHub::inner("/nonexistent-state", "desk-test", {})) {}
  explicit SheetFixture(std::pair<machines::terminal_hub::TerminalHub, machines::terminal_hub::JobReceiver> made)
      : hub(std::move(made.first)), jobs(std::move(made.second)) {
    auto document = fresh_document(entry_of(), "Home");
    // A session search copies this folder into its request, so a transcript has to name /work/proj
    // to be found. It is set here because the document is moved into the view below.
    document.workspace.project_root = "/work/proj";
    ViewDeps deps{.hub = hub};
    // The sheet's session roots are worked out from this environment, so the searches look under
    // the temporary folder and not in the home of whoever runs the tests.
    deps.launch.environment.home = temp.path().string();
    view = CanvasView::create(OpenedDocument{std::move(document), temp / "S.json", false}, entry_of(), deps);
    // AddNode carries no id, so the ids are read back by position afterwards, and the presets,
    // which need them, go in a second apply.
    view->apply({cmd::AddNode{"Agent 1", {0, 0, 700, 500}, model::NodeKind::Terminal},
                 cmd::AddNode{"Agent 2", {800, 0, 700, 500}, model::NodeKind::Terminal}});
    first = view->document().nodes.at(0).id;
    second = view->document().nodes.at(1).id;
    view->apply({cmd::SetAgentPreset{first, preset::Codex{}}, cmd::SetAgentPreset{second, preset::Codex{}}});
  }
  // The id must exist, since the pointer is dereferenced unchecked. The result refers into the
  // document, so fetch it again after a save instead of holding it across one.
  const model::StoredNode& node(model::NodeId id) const { return *view->document().find_node(id); }
};

// Writes a one-line Codex transcript. All sessions share one date folder, so only the cwd inside
// the line ties a session to a project. The strings go into the JSON unescaped and must hold no
// quotes or backslashes. The stream is a temporary, so the file is closed and complete on return.
void write_codex_session(const std::filesystem::path& home, const std::string& id, const std::string& cwd) {
  const auto folder = home / ".codex" / "sessions" / "2026" / "12" / "19";
  std::filesystem::create_directories(folder);
  std::ofstream(folder / ("rollout-" + id + ".jsonl"))
      << "{\"type\":\"session_meta\",\"payload\":{\"id\":\"" << id << "\",\"cwd\":\"" << cwd << "\"}}\n";
}

TEST(AgentSheetView, SavingStoresTheChangesAndClosesTheSheet) {
  SheetFixture f;
  f.view->agents().sheet().open(f.first);
  ASSERT_TRUE(f.view->agents().sheet().shown());
  f.view->agents().sheet().change([](agent_sheet::AgentSheet& s) {
    s.choose_model(std::string("gpt-6-sol"));
    // One plain word, one quoted pair and one empty pair of quotes: three arguments once read.
    s.args_text = "--search \"two words\" ''";
    s.session_text = "abc";
  });
  f.view->agents().sheet().save(false);
  EXPECT_FALSE(f.view->agents().sheet().shown());
  const model::StoredNode& n = f.node(f.first);
  EXPECT_EQ(n.agent_model, "gpt-6-sol");
  // The quoted words stay one argument without their quotes, and the empty pair is kept as an
  // empty argument instead of vanishing.
  EXPECT_EQ(n.agent_launch.extra, (std::vector<std::string>{"--search", "two words", ""}));
  ASSERT_TRUE(n.agent_session);
  EXPECT_EQ(n.agent_session->id, "abc");

  // Saving the reopened sheet unchanged leaves the arguments as they are.
  f.view->agents().sheet().open(f.first);
  // Compared as parsed arguments, not as text: the reopened sheet may quote them differently from
  // what was typed, as long as they read back the same.
  EXPECT_EQ(agent_sheet::read_arguments(f.view->agents().sheet().shown()->args_text), n.agent_launch.extra);
  f.view->agents().sheet().save(false);
  EXPECT_EQ(f.node(f.first).agent_launch.extra, (std::vector<std::string>{"--search", "two words", ""}));
}

TEST(AgentSheetView, RefusedSavesKeepTheSheetAndWriteNothing) {
  SheetFixture f;
  f.view->agents().sheet().open(f.first);
  // The blank name is what gets refused; the valid model beside it shows that a refusal stops the
  // whole save, not just the bad field.
  f.view->agents().sheet().change([](agent_sheet::AgentSheet& s) {
    s.name_text = "  ";
    s.choose_model(std::string("gpt-6-sol"));
  });
  f.view->agents().sheet().save(false);
  ASSERT_TRUE(f.view->agents().sheet().shown());
  EXPECT_EQ(f.view->agents().sheet().shown()->message, std::string(agent_sheet::kNeedsName));
  // The commands are applied only once all of them could be built, so the model was not written
  // either.
  EXPECT_FALSE(f.node(f.first).agent_model);

  // A name another terminal has: the sheet closes, the core's refusal is
  // the notice, and the other changes are stored.
  f.view->agents().sheet().change([](agent_sheet::AgentSheet& s) { s.name_text = "agent 2"; });
  // The sheet's own check lets this name through; the clash shows only when the core applies the
  // commands, and by then the sheet is closed. "agent 2" counts as taken by "Agent 2" although the
  // case differs.
  f.view->agents().sheet().save(false);
  EXPECT_FALSE(f.view->agents().sheet().shown());
  EXPECT_TRUE(f.view->notice().text());
  EXPECT_EQ(f.node(f.first).title, "Agent 1");
  // The model was chosen before the first, refused save and was still on the sheet for this one.
  EXPECT_EQ(f.node(f.first).agent_model, "gpt-6-sol");
}

TEST(AgentSheetView, SessionAnswersBelongToTheOpeningThatAsked) {
  SheetFixture f;
  write_codex_session(f.temp.path(), "s-here", "/work/proj");
  // A second session in the same folder but of another project, which the search has to leave out.
  write_codex_session(f.temp.path(), "s-there", "/elsewhere");

  f.view->agents().sheet().open(f.first);
  // This only builds the request and marks the sheet as looking; no file is read until the search
  // itself is run below.
  auto asked = f.view->agents().sheet().find_sessions();
  ASSERT_TRUE(asked);
  EXPECT_TRUE(f.view->agents().sheet().shown()->looking);
  // Only existing folders are searched: the home has Codex's alone.
  ASSERT_EQ(asked->search.roots.size(), 1u);
  EXPECT_FALSE(f.view->agents().sheet().find_sessions()) << "a second search while one runs";
  // Run directly on the test's thread, in place of the background work a caller would use.
  const auto found = agent_sheet::find_sessions(asked->search);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].id, "s-here");

  // Moved to another node, then back to the first: neither opening asked.
  f.view->agents().sheet().open(f.second);
  // The open sheet differs from the request in both serial and node here.
  f.view->agents().sheet().sessions_found(asked->serial, asked->node, found);
  EXPECT_FALSE(f.view->agents().sheet().shown()->sessions);
  f.view->agents().sheet().open(f.first);
  // The node matches again, so only the serial can tell them apart: the request came from opening
  // 1 and this is opening 3.
  f.view->agents().sheet().sessions_found(asked->serial, asked->node, found);
  EXPECT_FALSE(f.view->agents().sheet().shown()->sessions);
  f.view->agents().sheet().close();
  // With no sheet open the answer is dropped, and it must not bring a sheet back.
  f.view->agents().sheet().sessions_found(asked->serial, asked->node, found);
  EXPECT_FALSE(f.view->agents().sheet().shown());

  // The opening that asks gets its answer.
  f.view->agents().sheet().open(f.first);
  // The first request was never accepted, yet this opening can search: `looking` belongs to the
  // sheet and starts unset with each new one.
  auto again = f.view->agents().sheet().find_sessions();
  ASSERT_TRUE(again);
  f.view->agents().sheet().sessions_found(again->serial, again->node, agent_sheet::find_sessions(again->search));
  ASSERT_TRUE(f.view->agents().sheet().shown()->sessions);
  EXPECT_EQ(f.view->agents().sheet().shown()->sessions->size(), 1u);
  EXPECT_FALSE(f.view->agents().sheet().shown()->looking);

  // Picking fills the field; cancelling leaves the node's session alone.
  f.view->agents().sheet().change([](agent_sheet::AgentSheet& s) { s.pick_session("s-here"); });
  EXPECT_EQ(f.view->agents().sheet().shown()->message, std::string(agent_sheet::kSessionPicked));
  f.view->agents().sheet().close();
  EXPECT_FALSE(f.node(f.first).agent_session && f.node(f.first).agent_session->id == "s-here");
}

// A Gemini CLI and a Copilot CLI sheet search their own transcripts below
// the home, in the layouts those agents write.
TEST(AgentSheetView, GeminiAndCopilotSheetsFindTheirSessionsOfTheProject) {
  SheetFixture f;
  // Creates the parent folders first, as an ofstream does not create them and would write nothing.
  const auto write = [](const std::filesystem::path& file, const std::string& lines) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << lines;
  };
  const auto home = f.temp.path();
  // The transcript itself names no project folder; the .project_root file beside `chats` does. The
  // second project below differs in that file, so gm-else must not be found.
  write(home / ".gemini" / "tmp" / "proj" / "chats" / "session-1.jsonl",
        "{\"sessionId\":\"gm-here\",\"projectHash\":\"p\"}\n{\"type\":\"user\",\"content\":[{\"text\":\"explain\"}]}\n");
  write(home / ".gemini" / "tmp" / "proj" / ".project_root", "/work/proj\n");
  write(home / ".gemini" / "tmp" / "else" / "chats" / "session-2.jsonl", "{\"sessionId\":\"gm-else\"}\n");
  write(home / ".gemini" / "tmp" / "else" / ".project_root", "/elsewhere\n");
  // Here the folder is named in the session's first event instead.
  write(home / ".copilot" / "session-state" / "cp-here" / "events.jsonl",
        "{\"type\":\"session.start\",\"data\":{\"sessionId\":\"cp-here\",\"context\":{\"cwd\":\"/work/proj\"}}}\n");
  struct Case {
    model::node::AgentPreset preset;
    std::string id;
  };
  for (const Case& c : {Case{preset::GeminiCli{}, "gm-here"}, Case{preset::CopilotCli{}, "cp-here"}}) {
    SCOPED_TRACE(c.id);
    // Both cases reuse one node, so the preset has to be stored before the sheet opens, because
    // the sheet is filled from the node.
    f.view->apply({cmd::SetAgentPreset{f.first, c.preset}});
    f.view->agents().sheet().open(f.first);
    auto asked = f.view->agents().sheet().find_sessions();
    ASSERT_TRUE(asked);
    const auto found = agent_sheet::find_sessions(asked->search);
    // Both programs' files lie under the same home, so a single result also shows that the search
    // keeps to the sheet's own program.
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].id, c.id);
    f.view->agents().sheet().sessions_found(asked->serial, asked->node, found);
    f.view->agents().sheet().change([&](agent_sheet::AgentSheet& s) { s.pick_session(c.id); });
    f.view->agents().sheet().save(false);
    ASSERT_TRUE(f.node(f.first).agent_session);
    EXPECT_EQ(f.node(f.first).agent_session->id, c.id);
  }
}

TEST(AgentSheetView, ProgramsWithoutAFinderSearchNothing) {
  SheetFixture f;
  f.view->apply({cmd::SetAgentPreset{f.first, preset::OpenCode{}}});
  f.view->agents().sheet().open(f.first);
  EXPECT_FALSE(f.view->agents().sheet().find_sessions());
  // The refusal comes before `looking` is set. Were it set, no answer would ever arrive to clear
  // it, and the sheet would stay waiting.
  EXPECT_FALSE(f.view->agents().sheet().shown()->looking);
}

}  // namespace
}  // namespace korvale_desktop::canvas
