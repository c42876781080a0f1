// Notes of a canvas kept on a host, against the real korvaled on a
// temporary state folder: reads and writes with revisions, a note written
// by someone else showing without a reload, a conflict that keeps both
// texts, and a note that moves from this computer to its host.
#include <gtest/gtest.h>

#include "host_client/launcher.h"
#include "host_client/testing/local_service.h"
#include "korvale-desktop/canvas/background/background_work.h"
#include "korvale-desktop/canvas/canvas_view.h"
#include "korvale-desktop/canvas/notes/notes.h"
#include "korvale-desktop/canvas/saving/saving.h"
#include "korvale-desktop/canvas/view_deps.h"
#include "korvale-desktop/machines/terminal_hub/hub.h"
#include "korvale-desktop/testing/canvas_entry.h"
#include "korvale-desktop/testing/hub_fixtures.h"
#include "test_support/test_support.h"

namespace korvale_desktop::canvas {
namespace {

using namespace std::chrono_literals;
namespace files_wire = host_wire::files;
using test_support::TempDir;
using test_support::wait_until;
using test_support::write_file;

const std::filesystem::path kProgram = KORVALED_PROGRAM;
const host_wire::bridge::LayerKey kLayer{"S", "main", "base"};

model::StoredNode note_node(std::uint64_t id, std::string title) {
  model::StoredNode node;
  node.id = NodeId{id};
  node.kind = model::NodeKind::MarkdownNote;
  node.title = std::move(title);
  node.width = 300;
  node.height = 200;
  return node;
}

// This computer's korvaled keeping canvas "S:main", the view's hub on it,
// and an agent's side that reads and writes the canvas's notes over a
// connection of its own.
struct HostNoteRig {
  TempDir temp;
  host_client::testing::LocalServiceFixture fixture{temp / "data"};
  korvale_desktop::testing::StartedHub hub{fixture.data_dir(), "desk-a",
                                           machines::terminal_hub::HubConfig{.daemon_path = kProgram}};
  std::optional<host_client::launcher::Connected> other;
  std::shared_ptr<CanvasView> view;

  void open(std::vector<model::StoredNode> nodes) {
    ASSERT_TRUE(wait_until([&] { return hub->state().connected(); }, 60s));
    auto entry = korvale_desktop::testing::main_canvas_entry("S");
    entry.remote_host = "localhost";
    auto document = fresh_document(entry, "Home");
    document.nodes = std::move(nodes);
    document.next_node_id = 100;
    view = CanvasView::create(OpenedDocument{std::move(document), temp / "state/workspaces/S.json", false}, entry,
                              ViewDeps{.hub = hub.hub, .launch = {.state_root = temp / "state"}});
  }
  // The view's passes (hub refresh and heartbeat) until `done` holds.
  bool beat_until(const std::function<bool()>& done) {
    return wait_until(
        [&] {
          view->periodic().refresh_terminals();
          view->notes().notes_tick();
          view->background().drain();
          return done();
        },
        60s, 20ms);
  }
  host_client::HostClient& agent() {
    if (!other) {
      auto connected = host_client::launcher::ensure_with(fixture.data_dir(), kProgram, "desk-a", false,
                                                          host_client::launcher::kLimits);
      EXPECT_TRUE(connected);
      other = std::move(*connected);
    }
    return *other->client;
  }
  files_wire::reply::Text agent_reads(std::uint64_t node) {
    auto reply = agent().files(files_wire::request::ReadNote{kLayer, node, std::nullopt});
    EXPECT_TRUE(reply && *reply && std::holds_alternative<files_wire::reply::Text>(**reply));
    return reply && *reply ? std::get<files_wire::reply::Text>(**reply) : files_wire::reply::Text{};
  }
  void agent_writes(std::uint64_t node, std::string text) {
    auto reply = agent().files(files_wire::request::WriteNote{kLayer, node, std::nullopt, std::move(text), std::nullopt});
    ASSERT_TRUE(reply && *reply && std::holds_alternative<files_wire::reply::Written>(**reply));
  }
  const std::map<NodeId, std::string>& texts() const { return view->notes().views().note_texts; }
  std::optional<std::string> shown(std::uint64_t id) const {
    auto it = texts().find(NodeId{id});
    return it == texts().end() ? std::nullopt : std::optional(it->second);
  }
  file_nodes::FileEdit& edit(std::uint64_t id, std::string_view typed) {
    auto [it, added] = view->notes().views().note_edits.try_emplace(NodeId{id}, file_nodes::FileEdit(*view->notes().note_disk(NodeId{id})));
    auto& edit = it->second.edit;
    edit.area.cursor = edit.area.anchor = edit.area.text.size();
    edit.area.insert(typed);
    edit.recompute();
    return edit;
  }
};

TEST(HostNotes, ReadAndWrittenWithTheirRevisionsAndLineEnds) {
  HostNoteRig rig;
  rig.agent_writes(5, "one\r\ntwo");
  rig.open({note_node(5, "Plan"), note_node(6, "New")});
  ASSERT_TRUE(rig.beat_until([&] { return rig.shown(5) && rig.shown(6); }));
  EXPECT_EQ(rig.shown(5), "one\ntwo");
  EXPECT_EQ(rig.view->notes().views().host_notes.at(NodeId{5}), (files::TextFile{"one\r\ntwo", files::revision("one\r\ntwo")}));
  EXPECT_EQ(rig.shown(6), "") << "a note on neither side is empty";
  EXPECT_EQ(rig.view->notes().views().host_notes.at(NodeId{6}).revision, "") << "and has no revision yet";

  auto& edit = rig.edit(5, "!");
  rig.view->notes().save_note_edit(NodeId{5});
  EXPECT_TRUE(edit.saving);
  ASSERT_TRUE(rig.beat_until([&] { return !edit.saving; }));
  EXPECT_FALSE(edit.dirty);
  EXPECT_FALSE(edit.stale);
  EXPECT_FALSE(rig.view->notice().text());
  EXPECT_EQ(rig.agent_reads(5).content, "one\r\ntwo!") << "written back with CR LF";
  EXPECT_EQ(edit.revision, rig.agent_reads(5).revision);
  EXPECT_EQ(rig.shown(5), "one\ntwo!");

  auto& fresh = rig.edit(6, "first words");
  rig.view->notes().save_note_edit(NodeId{6});
  ASSERT_TRUE(rig.beat_until([&] { return !fresh.saving; }));
  EXPECT_EQ(rig.agent_reads(6).content, "first words") << "the empty revision creates the note";
}

TEST(HostNotes, AnAgentsWriteShowsWithoutAReloadAndAnEditMeanwhileLosesNothing) {
  HostNoteRig rig;
  rig.open({note_node(5, "Plan")});
  rig.agent_writes(5, "draft");
  ASSERT_TRUE(rig.beat_until([&] { return rig.shown(5) == "draft"; }));

  // Not being edited: the agent's text simply shows.
  rig.agent_writes(5, "draft, revised");
  ASSERT_TRUE(rig.beat_until([&] { return rig.shown(5) == "draft, revised"; }));

  auto& edit = rig.edit(5, " and mine");
  rig.agent_writes(5, "the agent's version");
  ASSERT_TRUE(rig.beat_until([&] { return rig.shown(5) == "the agent's version"; }));
  EXPECT_TRUE(edit.stale);
  EXPECT_EQ(edit.area.text, "draft, revised and mine");

  rig.view->notes().save_note_edit(NodeId{5});
  ASSERT_TRUE(rig.beat_until([&] { return !edit.saving; }));
  EXPECT_EQ(rig.view->notice().text(),
            "Plan changed while you were editing it, so your edits were not saved; right-click it \u2192 Discard my "
            "edits takes that version");
  EXPECT_EQ(rig.agent_reads(5).content, "the agent's version") << "the host keeps the agent's text";
  EXPECT_EQ(edit.area.text, "draft, revised and mine") << "the editor keeps the user's";
  EXPECT_TRUE(edit.dirty);
  EXPECT_TRUE(edit.stale);
}

TEST(HostNotes, ANoteKeptOnlyHereMovesToItsHost) {
  HostNoteRig rig;
  const auto local = rig.temp / "state/workspaces/S/notes/main/5.md";
  write_file(local, "written before the canvas moved");
  write_file(rig.temp / "state/workspaces/S/notes/main/6.md", "stale copy here");
  rig.agent_writes(6, "");  // exists on the host, empty
  rig.open({note_node(5, "Old"), note_node(6, "Both")});
  ASSERT_TRUE(rig.beat_until([&] { return rig.shown(5) && rig.shown(6) && !std::filesystem::exists(local); }));
  EXPECT_EQ(rig.agent_reads(5).content, "written before the canvas moved");
  EXPECT_EQ(rig.shown(5), "written before the canvas moved");
  EXPECT_EQ(rig.shown(6), "") << "an empty note on the host is not replaced";
  EXPECT_EQ(rig.view->notes().views().host_notes.at(NodeId{6}).revision, files::revision(""));
}

TEST(HostNotes, TheFlushSavesAnEditAtOnce) {
  HostNoteRig rig;
  rig.open({note_node(5, "Plan")});
  ASSERT_TRUE(rig.beat_until([&] { return rig.shown(5).has_value(); }));
  auto& edit = rig.edit(5, "kept at close");
  rig.view->saving().flush();
  // However long the host takes, the write reaches it.
  EXPECT_TRUE(wait_until([&] { return rig.agent_reads(5).content == "kept at close"; }, 30s));
  EXPECT_EQ(edit.area.text, "kept at close");
}

}  // namespace
}  // namespace korvale_desktop::canvas
