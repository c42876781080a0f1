// The composer on a canvas view: drafts stored on every target and brought
// back, the project's files among the offers, and sending into terminals
// that run on the real korvaled (a recorder script that keeps every byte it
// is given) while a target that does not run keeps the prompt.
#include "korvale-desktop/canvas/composer/view_composer.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "files/project.h"
#include "host_client/host_client.h"
#include "host_client/testing/local_service.h"
#include "korvale-desktop/canvas/agents/agent_terminals.h"
#include "korvale-desktop/canvas/saving/saving.h"
#include "korvale-desktop/canvas/view_deps.h"
#include "korvale-desktop/machines/terminal_hub/job.h"
#include "korvale-desktop/testing/canvas_entry.h"
#include "korvale-desktop/testing/hub_fixtures.h"
#include "test_support/test_support.h"

namespace korvale_desktop::canvas::composer {
namespace {

namespace cmd = app_core::command;
namespace preset = model::node::preset;
using namespace std::chrono_literals;
using model::NodeId;
using model::node::AgentPreset;
using model::node::PromptDraft;
using machines::terminal_hub::TerminalHub;
using test_support::TempDir;
using test_support::wait_until;

const std::filesystem::path kProgram = KORVALED_PROGRAM;

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

model::registry::VirtualCanvas entry_of(std::filesystem::path project) {
  auto entry = korvale_desktop::testing::main_canvas_entry();
  entry.project_root = project.string();
  return entry;
}

std::optional<PromptDraft> draft_of(const CanvasView& view, NodeId id) {
  return view.document().find_node(id)->prompt_draft;
}

// The nodes a canvas opens with: kind, preset and whether it is held (a
// draft node starts nothing until the user starts it) are there from the
// start, so no terminal starts as something else first.
struct Nodes {
  std::vector<model::StoredNode> list;
  NodeId add(model::NodeKind kind, std::string title, std::optional<AgentPreset> preset = {}, bool held = false) {
    model::StoredNode node;
    node.id = NodeId{list.size() + 1};
    node.kind = kind;
    node.title = std::move(title);
    node.x = static_cast<float>(list.size()) * 600;
    node.width = 480;
    node.height = 440;
    node.agent_preset = std::move(preset);
    node.draft = held;
    list.push_back(std::move(node));
    return list.back().id;
  }
};

std::shared_ptr<CanvasView> open_view(const std::filesystem::path& temp, Nodes nodes, const TerminalHub& hub,
                                      std::shared_ptr<store::DocumentWriter> writer = nullptr) {
  std::filesystem::create_directories(temp / "project/docs");
  const auto entry = entry_of(temp / "project");
  auto opened = load_canvas(store::StateRoot{temp / "state"}, entry, "Home");
  EXPECT_TRUE(opened) << opened.error();
  opened->document.nodes = std::move(nodes.list);
  return CanvasView::create(std::move(*opened), entry, ViewDeps{.hub = hub, .writer = std::move(writer)});
}

// A view with no host behind it: nothing runs.
struct QuietCanvas {
  TempDir temp;
  std::shared_ptr<store::DocumentWriter> writer =
      std::make_shared<store::DocumentWriter>(store::DocumentWriter::start(50ms).writer);
  std::pair<TerminalHub, machines::terminal_hub::JobReceiver> hub = TerminalHub::inner("/nonexistent-state", "desk-test", {});
  std::shared_ptr<CanvasView> view;
  void open(Nodes nodes) { view = open_view(temp.path(), std::move(nodes), hub.first, writer); }
};

TEST(ViewComposer, OpeningKeepsOnlyAgentTerminalsAndSaysSoWhenThereAreNone) {
  QuietCanvas canvas;
  Nodes nodes;
  const auto shell = nodes.add(model::NodeKind::Terminal, "Shell", AgentPreset{preset::Shell{}});
  const auto plain = nodes.add(model::NodeKind::Terminal, "Plain");
  const auto note = nodes.add(model::NodeKind::MarkdownNote, "Notes");
  const auto a = nodes.add(model::NodeKind::Terminal, "A", AgentPreset{preset::Custom{"/bin/cat", {}}}, true);
  const auto b = nodes.add(model::NodeKind::Terminal, "B", AgentPreset{preset::Codex{}}, true);
  canvas.open(std::move(nodes));
  auto& view = *canvas.view;
  ViewComposer composer(canvas.view);

  EXPECT_EQ(composer.open({shell, plain, note, NodeId{999}}).error(), kNoAgents);
  EXPECT_EQ(view.notice().text(), std::string(kNoAgents));
  EXPECT_FALSE(composer.shown());

  auto opened = composer.open({b, shell, a});
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->names, "B, A");
  EXPECT_EQ(composer.state()->targets, (std::vector<NodeId>{b, a}));
  // With none to take, an open composer stays as it was.
  EXPECT_FALSE(composer.open({note}));
  EXPECT_EQ(composer.shown()->names, "B, A");
}

TEST(ViewComposer, EscapeStoresTheDraftOnEveryTargetAndTheFirstTargetsDraftComesBack) {
  QuietCanvas canvas;
  Nodes nodes;
  const auto a = nodes.add(model::NodeKind::Terminal, "A", AgentPreset{preset::Custom{"/bin/cat", {}}}, true);
  const auto b = nodes.add(model::NodeKind::Terminal, "B", AgentPreset{preset::Custom{"/bin/cat", {}}}, true);
  canvas.open(std::move(nodes));
  auto& view = *canvas.view;
  ViewComposer composer(canvas.view);

  ASSERT_TRUE(composer.open({a, b}));
  const auto project = canvas.temp / "project";
  composer.attach({project / "docs/setup.md", "/etc/hosts", project / "docs/setup.md", project});
  EXPECT_EQ(composer.shown()->attachments,
            (std::vector<std::string>{"@docs/setup.md", "/etc/hosts", project.string()}));
  composer.remove_attachment(2);
  composer.close(true, "half a thought\n");
  const PromptDraft stored{"half a thought\n", {"@docs/setup.md", "/etc/hosts"}};
  EXPECT_EQ(draft_of(view, a), stored);
  EXPECT_EQ(draft_of(view, b), stored);

  // In the canvas file, not only in memory.
  ASSERT_TRUE(view.saving().flush());
  auto saved = model::workspace::load(view.session().path);
  ASSERT_TRUE(saved && *saved);
  EXPECT_EQ((*saved)->document.find_node(b)->prompt_draft, stored);

  // The first target's draft is what a reopening starts from.
  auto again = composer.open({b, a});
  ASSERT_TRUE(again);
  EXPECT_EQ(again->text, "half a thought\n");
  EXPECT_EQ(composer.shown()->attachments, stored.attachments);

  // A blank text keeps only the attachments.
  composer.close(true, "   ");
  EXPECT_EQ(draft_of(view, a), (PromptDraft{"", stored.attachments}));

  // Closing without keeping clears them.
  ASSERT_TRUE(composer.open({a}));
  composer.close(false, "gone");
  EXPECT_EQ(draft_of(view, a), std::nullopt);
  EXPECT_EQ(draft_of(view, b), (PromptDraft{"", stored.attachments}));
}

TEST(ViewComposer, MentionsOfferNotesTerminalsAndProjectFilesAndTakingOneCompletesIt) {
  QuietCanvas canvas;
  Nodes nodes;
  const auto a = nodes.add(model::NodeKind::Terminal, "A", AgentPreset{preset::Custom{"/bin/cat", {}}}, true);
  nodes.add(model::NodeKind::MarkdownNote, "Plan");
  nodes.add(model::NodeKind::Terminal, "Planner", {}, true);
  canvas.open(std::move(nodes));
  test_support::write_file(canvas.temp / "project/plan-notes.md", "x");
  ASSERT_TRUE(files::Project::git_ok(canvas.temp / "project", {"init", "-q"}));
  ViewComposer composer(canvas.view);
  ASSERT_TRUE(composer.open({a}));
  composer.wait_for_files();

  // Notes and terminals by name, then the project's files.
  EXPECT_TRUE(composer.edited("Ask @pl", 7));
  EXPECT_EQ(composer.shown()->offers, (std::vector<surface::ComposerOffer>{
                                          {"Plan", "note"}, {"Planner", "agent"}, {"plan-notes.md", "file"}}));

  using Key = surface::ListKey;
  // Up on the first offer highlights the last; Enter takes it.
  EXPECT_FALSE(composer.list_key(Key::Previous, "Ask @pl", 7).edit);
  EXPECT_EQ(composer.shown()->selected, 2u);
  auto taken = composer.list_key(Key::Accept, "Ask @pl", 7);
  EXPECT_EQ(taken.edit, (surface::FieldEdit{4, "@plan-notes.md "}));
  EXPECT_TRUE(composer.shown()->offers.empty());

  // Escape closes the list for that "@" until the caret leaves the mention.
  EXPECT_TRUE(composer.edited("@pla", 4));
  EXPECT_EQ(composer.list_key(Key::Dismiss, "@pla", 4).then, surface::ListOutcome::Then::Redraw);
  EXPECT_FALSE(composer.edited("@plan", 5));
  EXPECT_FALSE(composer.edited("@plan x", 7));  // still the same mention
  EXPECT_FALSE(composer.edited("@plan ", 6));   // ends in white space: no mention, forgotten
  EXPECT_TRUE(composer.edited("@plan", 5));

  // A list that no longer belongs to the caret's mention gives the key back.
  EXPECT_EQ(composer.list_key(Key::Accept, "@plan ", 6).then, surface::ListOutcome::Then::Send);
  EXPECT_EQ(composer.list_key(Key::Dismiss, "text", 4).then, surface::ListOutcome::Then::Redraw);
}

// ---- on the real service

struct RealCanvas {
  TempDir temp;
  host_client::testing::LocalServiceFixture fixture{temp / "data"};
  testing::StartedHub hub{fixture.data_dir(), "desk-a", machines::terminal_hub::HubConfig{.daemon_path = kProgram}};
  std::shared_ptr<CanvasView> view;
  void open(Nodes nodes) {
    ASSERT_TRUE(wait_until([&] { return hub->state().connected(); }, 60s));
    view = open_view(temp.path(), std::move(nodes), hub.hub);
  }
};

// An agent whose program keeps every byte it is given in `file`, which
// exists once its terminal is raw and the program reads.
AgentPreset recorder(const std::filesystem::path& file) {
  return AgentPreset{
      preset::Custom{"/bin/sh", {"-c", "stty raw -echo; printf '\\033[?2004h'; cat >> '" + file.string() + "'"}}};
}

TEST(ViewComposer, ASendPastesIntoEveryRunningTargetThenEnterAndOnlyTheirDraftsAreCleared) {
  RealCanvas canvas;
  const auto first_file = canvas.temp / "first.bytes";
  const auto second_file = canvas.temp / "second.bytes";
  Nodes nodes;
  const auto first = nodes.add(model::NodeKind::Terminal, "First", recorder(first_file));
  const auto second = nodes.add(model::NodeKind::Terminal, "Second", recorder(second_file));
  const auto held = nodes.add(model::NodeKind::Terminal, "Held", recorder(canvas.temp / "held.bytes"), true);
  nodes.add(model::NodeKind::Terminal, "Peer", {}, true);
  canvas.open(std::move(nodes));
  auto& view = *canvas.view;
  // The file exists once the script's terminal is raw and cat reads; the
  // hub may hear of its terminal a moment after the program started.
  ASSERT_TRUE(
      wait_until([&] { return std::filesystem::exists(first_file) && std::filesystem::exists(second_file); }, 60s));
  ASSERT_TRUE(wait_until([&] { return view.agents().running(first) && view.agents().running(second); }, 60s));
  ASSERT_FALSE(view.agents().running(held));

  ViewComposer composer(canvas.view);
  // Nothing running among the targets: nothing sent, the composer stays.
  ASSERT_TRUE(composer.open({held}));
  EXPECT_EQ(composer.send("hello"), std::string(kNoneRunning));
  ASSERT_TRUE(composer.shown());
  EXPECT_EQ(draft_of(view, held), std::nullopt);

  ASSERT_TRUE(composer.open({first, held, second}));
  composer.attach({"/etc/hosts"});
  const std::string prompt = "Review \x1b[201~this\nwith @Peer";
  EXPECT_EQ(composer.send(prompt), "Sent to First, Second");
  EXPECT_FALSE(composer.shown());

  const std::string want =
      "\x1b[200~Review [201~this\rwith @Peer\r\r## Referenced peers\r- Peer (terminal)\r\r## Attached files\r- "
      "/etc/hosts\x1b[201~\r";
  for (const auto& file : {first_file, second_file}) {
    ASSERT_TRUE(wait_until([&] { return read_file(file).size() >= want.size(); }, 60s)) << read_file(file);
    EXPECT_EQ(read_file(file), want) << file;
  }
  EXPECT_EQ(draft_of(view, first), std::nullopt);
  EXPECT_EQ(draft_of(view, second), std::nullopt);
  // The one that did not run keeps what was sent, to send once it runs.
  EXPECT_EQ(draft_of(view, held), (PromptDraft{prompt, {"/etc/hosts"}}));
}

}  // namespace
}  // namespace korvale_desktop::canvas::composer
