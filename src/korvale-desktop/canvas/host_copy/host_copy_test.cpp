// The host's copy of a canvas kept on a host, against the real korvaled:
// the view's passes through its hub, another desktop's saves made over a
// connection of its own, and what lands in the canvas's files.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "host_client/launcher.h"
#include "host_client/testing/local_service.h"
#include "korvale-desktop/canvas/canvas_view.h"
#include "korvale-desktop/canvas/host_copy/host_copy.h"
#include "korvale-desktop/canvas/host_copy/host_copy_jobs.h"
#include "korvale-desktop/canvas/pending/pending_actions.h"
#include "korvale-desktop/canvas/view_deps.h"
#include "korvale-desktop/testing/canvas_entry.h"
#include "korvale-desktop/testing/hub_fixtures.h"
#include "test_support/test_support.h"

namespace korvale_desktop::canvas {
namespace {

namespace cmd = app_core::command;
namespace rs = app_core::remote_sync;
using namespace std::chrono_literals;
using test_support::TempDir;
using test_support::wait_until;

const std::filesystem::path kProgram = KORVALED_PROGRAM;
constexpr std::string_view kHostId = "S_main";

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

model::registry::VirtualCanvas kept_entry() {
  auto entry = korvale_desktop::testing::main_canvas_entry("S");
  entry.remote_host = "localhost";
  return entry;
}

std::vector<std::string> titles(const model::WorkspaceDocument& doc) {
  std::vector<std::string> out;
  for (const auto& node : doc.nodes) out.push_back(node.title);
  return out;
}

// This computer's korvaled, one desktop's hub on it, and another desktop
// that saves the host's copy over a connection of its own (under the same
// desktop id, so that neither turns the other read-only).
struct HostCopyRig {
  TempDir temp;
  host_client::testing::LocalServiceFixture fixture{temp / "data"};
  korvale_desktop::testing::StartedHub hub{fixture.data_dir(), "desk-a",
                                           machines::terminal_hub::HubConfig{.daemon_path = kProgram}};
  std::shared_ptr<store::DocumentWriter> writer =
      std::make_shared<store::DocumentWriter>(std::move(store::DocumentWriter::start(50ms).writer));
  int reloads = 0;
  std::optional<host_client::launcher::Connected> other;

  std::filesystem::path document_path() const { return temp / "state/workspaces/S.json"; }
  std::filesystem::path sync_path() const { return temp / "state/workspaces/S.sync"; }

  std::shared_ptr<CanvasView> open() {
    auto opened = load_canvas(store::StateRoot{temp / "state"}, kept_entry(), "Home");
    EXPECT_TRUE(opened) << (opened ? "" : opened.error());
    return CanvasView::create(std::move(*opened), kept_entry(),
                              ViewDeps{.hub = hub.hub, .writer = writer, .reload_canvas = [this] { ++reloads; }});
  }

  // Heartbeats until `done` holds.
  static bool beat_until(CanvasView& view, const std::function<bool()>& done) {
    return wait_until(
        [&] {
          view.periodic().heartbeat(Clock::now());
          (void)view.periodic().tick(Clock::now());
          return done();
        },
        60s, 20ms);
  }
  static bool in_step_at(CanvasView& view, std::uint64_t revision) {
    const auto& s = view.host_copy().state();
    return s && !s->in_flight && s->synced && s->synced->revision == revision;
  }

  host_client::HostClient& other_side() {
    if (!other) {
      auto connected = host_client::launcher::ensure_with(fixture.data_dir(), kProgram, "desk-a", false,
                                                          host_client::launcher::kLimits);
      EXPECT_TRUE(connected);
      other = std::move(*connected);
    }
    return *other->client;
  }
  // The host's copy as the host keeps it.
  std::pair<std::uint64_t, std::optional<model::WorkspaceDocument>> host_copy() {
    auto loaded = other_side().workspace_load(kHostId);
    EXPECT_TRUE(loaded);
    if (!loaded || !loaded->document) return {loaded ? loaded->revision : 0, std::nullopt};
    auto doc = model::workspace::from_text(loaded->document->text);
    EXPECT_TRUE(doc);
    return {loaded->revision, doc ? std::optional(std::move(*doc)) : std::nullopt};
  }
  // The other desktop adds a note to the host's copy; the host's new
  // revision.
  std::uint64_t other_adds(std::string title) {
    auto [revision, doc] = host_copy();
    EXPECT_TRUE(doc);
    if (!doc) return 0;
    model::StoredNode note;
    note.id = doc->allocate_node_id();
    note.kind = model::NodeKind::MarkdownNote;
    note.title = std::move(title);
    note.width = 300;
    note.height = 200;
    doc->nodes.push_back(std::move(note));
    auto saved = other_side().workspace_save({std::string(kHostId), host_wire::JsonValue{json::write(*doc)}, revision});
    EXPECT_TRUE(saved && std::holds_alternative<host_wire::workspace::outcome::Saved>(*saved));
    return saved ? std::get<host_wire::workspace::outcome::Saved>(*saved).revision : 0;
  }
};

void add_note(CanvasView& view, std::string title) {
  view.apply({cmd::AddNode{std::move(title), {0, 0, 300, 200}, model::NodeKind::MarkdownNote}});
}

TEST(HostCopy, AFirstPushThenOnlyTheHostsChangeIsTakenWithoutAsking) {
  HostCopyRig rig;
  ASSERT_TRUE(wait_until([&] { return rig.hub->state().connected(); }, 60s));
  auto view = rig.open();
  ASSERT_TRUE(view->host_copy().state());
  EXPECT_EQ(view->host_copy().state()->workspace_id, kHostId);
  ASSERT_TRUE(HostCopyRig::beat_until(*view, [&] { return HostCopyRig::in_step_at(*view, 1); }))
      << "nothing on the host: the first push goes from nothing";
  add_note(*view, "mine");
  ASSERT_TRUE(HostCopyRig::beat_until(*view, [&] { return HostCopyRig::in_step_at(*view, 2); }));
  EXPECT_EQ(rs::decode_synced(read_file(rig.sync_path()))->revision, 2u);
  ASSERT_TRUE(rig.host_copy().second);
  EXPECT_EQ(titles(*rig.host_copy().second), std::vector<std::string>{"mine"});
  view.reset();
  ASSERT_TRUE(rig.writer->flush(2s));

  // Another desktop changes the host's copy while this canvas is closed;
  // opened again, it takes the host's copy without a question.
  EXPECT_EQ(rig.other_adds("theirs"), 3u);
  auto reopened = rig.open();
  ASSERT_TRUE(HostCopyRig::beat_until(*reopened, [&] { return reopened->host_copy().adopted(); }));
  EXPECT_FALSE(reopened->pending().question());
  EXPECT_EQ(rig.reloads, 1);
  auto file = model::workspace::load(rig.document_path());
  ASSERT_TRUE(file && *file);
  EXPECT_EQ(titles((*file)->document), (std::vector<std::string>{"mine", "theirs"}));
  EXPECT_EQ((*file)->document.workspace.name, "Home") << "this computer's identity stays";
  EXPECT_TRUE((*file)->document.remote_binding);
  EXPECT_EQ(rs::decode_synced(read_file(rig.sync_path()))->revision, 3u);

  // The view left behind saves nothing more over the adopted file.
  add_note(*reopened, "late");
  ASSERT_TRUE(rig.writer->flush(2s));
  EXPECT_EQ(titles((*model::workspace::load(rig.document_path()))->document),
            (std::vector<std::string>{"mine", "theirs"}));
  EXPECT_FALSE(std::filesystem::exists(set_aside_path(rig.document_path(), "this-copy", 3)))
      << "nothing of this copy was lost, so nothing is set aside";
}

TEST(HostCopy, BothChangedAsksAndNeitherCopyIsLost) {
  HostCopyRig rig;
  ASSERT_TRUE(wait_until([&] { return rig.hub->state().connected(); }, 60s));
  auto view = rig.open();
  add_note(*view, "first");
  ASSERT_TRUE(HostCopyRig::beat_until(*view, [&] { return HostCopyRig::in_step_at(*view, 1); }));

  // Both change: asked, with a second answer.
  const std::uint64_t theirs = rig.other_adds("theirs");
  add_note(*view, "mine");
  ASSERT_TRUE(HostCopyRig::beat_until(*view, [&] { return view->pending().question().has_value(); }));
  EXPECT_EQ(view->pending().question()->title, "This canvas changed here and on localhost");
  EXPECT_EQ(view->pending().question()->accept_label, "Use the host's copy");
  ASSERT_TRUE(view->pending().question()->second);
  EXPECT_EQ(view->pending().question()->second->first, "Keep mine");

  // Escape puts it off: the same host revision is not asked again.
  view->pending().resolve(false);
  EXPECT_EQ(view->notice().text(), "Not in step with localhost: both copies changed. Open the canvas again to choose.");
  EXPECT_EQ(view->host_copy().state()->decided, theirs);
  add_note(*view, "more");
  ASSERT_TRUE(HostCopyRig::beat_until(*view, [&] {
    const auto& s = view->host_copy().state();
    return s->settled_changes == view->session().revision && !s->in_flight;
  }));
  EXPECT_FALSE(view->pending().question());

  // A newer host revision asks again; "Keep mine" keeps the host's copy
  // aside and puts this one on the host.
  const std::uint64_t newer = rig.other_adds("theirs again");
  add_note(*view, "still mine");
  ASSERT_TRUE(HostCopyRig::beat_until(*view, [&] { return view->pending().question().has_value(); }));
  view->pending().choose_second();
  ASSERT_TRUE(HostCopyRig::beat_until(*view, [&] { return HostCopyRig::in_step_at(*view, newer + 1); }));
  EXPECT_EQ(titles(*rig.host_copy().second), (std::vector<std::string>{"first", "mine", "more", "still mine"}));
  auto kept = model::workspace::load(set_aside_path(rig.document_path(), "host-copy", newer));
  ASSERT_TRUE(kept && *kept) << "the host's copy given up is kept here";
  EXPECT_EQ(titles((*kept)->document), (std::vector<std::string>{"first", "theirs", "theirs again"}));

  // "Use the host's copy" keeps this one aside and takes the host's.
  const std::uint64_t last = rig.other_adds("theirs last");
  add_note(*view, "mine last");
  ASSERT_TRUE(HostCopyRig::beat_until(*view, [&] { return view->pending().question().has_value(); }));
  view->pending().resolve(true);
  EXPECT_TRUE(view->host_copy().adopted());
  EXPECT_EQ(rig.reloads, 1);
  auto mine = model::workspace::load(set_aside_path(rig.document_path(), "this-copy", last));
  ASSERT_TRUE(mine && *mine);
  EXPECT_EQ(titles((*mine)->document), (std::vector<std::string>{"first", "mine", "more", "still mine", "mine last"}));
  ASSERT_TRUE(rig.writer->flush(2s));
  auto file = model::workspace::load(rig.document_path());
  EXPECT_EQ(titles((*file)->document),
            (std::vector<std::string>{"first", "mine", "more", "still mine", "theirs last"}));
}

TEST(HostCopy, ADesktopThatIsNoLongerDrivingTheHostPushesNothing) {
  HostCopyRig rig;
  ASSERT_TRUE(wait_until([&] { return rig.hub->state().connected(); }, 60s));
  auto view = rig.open();
  ASSERT_TRUE(HostCopyRig::beat_until(*view, [&] { return HostCopyRig::in_step_at(*view, 1); }));
  EXPECT_TRUE(attached_writable(rig.hub.hub));
  // Another desktop takes the host over.
  auto driver = host_client::launcher::ensure_with(rig.fixture.data_dir(), kProgram, "desk-b", false,
                                                   host_client::launcher::kLimits);
  ASSERT_TRUE(driver);
  ASSERT_TRUE(wait_until([&] { return !attached_writable(rig.hub.hub); }, 30s));
  add_note(*view, "mine");
  for (int i = 0; i < 4; ++i) {
    view->periodic().heartbeat(Clock::now());
    (void)view->periodic().tick(Clock::now());
  }
  EXPECT_FALSE(view->host_copy().state()->in_flight);
  EXPECT_EQ(rig.host_copy().first, 1u) << "a read-only desktop never sends a save";
}

// A writer that waits long before it writes still holds the old document
// when the host's copy is adopted: that old write must land before the
// adopted copy, never after it.
TEST(HostCopy, AnOldSaveStillQueuedNeverLandsOverTheAdoptedCopy) {
  HostCopyRig rig;
  rig.writer = std::make_shared<store::DocumentWriter>(std::move(store::DocumentWriter::start(60s).writer));
  auto view = rig.open();
  add_note(*view, "old");
  auto host = model::WorkspaceDocument::make({"S", "Elsewhere", "/srv"});
  host.nodes.push_back(model::StoredNode{
      .id = model::NodeId{7}, .kind = model::NodeKind::MarkdownNote, .title = "adopted", .width = 300, .height = 200});
  host.next_node_id = 8;
  view->host_copy().adopt(5, model::workspace::to_value(host));
  ASSERT_TRUE(view->host_copy().adopted());
  add_note(*view, "after");  // memory only now
  view.reset();
  rig.writer.reset();  // a writer that goes writes what it still holds
  auto file = model::workspace::load(rig.document_path());
  ASSERT_TRUE(file && *file);
  EXPECT_EQ(titles((*file)->document), std::vector<std::string>{"adopted"});
  EXPECT_EQ((*file)->document.workspace.name, "Home");
  EXPECT_EQ(rs::decode_synced(read_file(rig.sync_path()))->revision, 5u);
  EXPECT_EQ(rig.reloads, 1);
}

TEST(HostCopy, AnUnreadableHostCopyOrSyncFileLeavesTheCanvasAsItWas) {
  HostCopyRig rig;
  test_support::write_file(rig.sync_path(), "[1]");
  auto view = rig.open();
  ASSERT_TRUE(view->host_copy().state());
  EXPECT_FALSE(view->host_copy().state()->synced) << "an unreadable record counts as none";
  add_note(*view, "mine");
  ASSERT_TRUE(rig.writer->flush(2s));
  view->host_copy().adopt(4, json::Tree{{"nodes", 12}});
  EXPECT_TRUE(view->notice().text()->starts_with("the host's copy is unreadable: ")) << *view->notice().text();
  EXPECT_FALSE(view->host_copy().adopted());
  EXPECT_EQ(rig.reloads, 0);
  EXPECT_EQ(titles((*model::workspace::load(rig.document_path()))->document), std::vector<std::string>{"mine"});
}

// A canvas kept on another machine keeps in step with that machine's
// service through its remote hub: a second korvaled here, reached through
// its proxy exactly like a far one. A save made on a revision the host has
// passed meets the host's conflict answer, and the canvas's edits stay.
// The far machine's service and this desktop's hub on it; no servers ship,
// as a stand-in needs none installed.
struct FarHub {
  TempDir temp;
  host_client::testing::LocalServiceFixture far{temp / "far"};
  machines::terminal_hub::TerminalHub hub = machines::terminal_hub::TerminalHub::start_remote(
      temp / "desk", "desk-a", {.target = machines::terminal_hub::remote_target::StandIn{kProgram, far.data_dir()}}, {});
  ~FarHub() { hub.stop(); }
};

TEST(HostCopy, ACanvasOnAnotherMachineMeetsItsHostsConflictAndKeepsItsEdits) {
  FarHub rig;
  auto& [temp, far, hub] = rig;
  ASSERT_TRUE(wait_until([&] { return hub.state().connected(); }, 60s));

  auto entry = korvale_desktop::testing::main_canvas_entry("S");
  entry.remote_host = "build-box";
  auto opened = load_canvas(store::StateRoot{temp / "state"}, entry, "Home");
  ASSERT_TRUE(opened) << opened.error();
  auto writer = std::make_shared<store::DocumentWriter>(std::move(store::DocumentWriter::start(50ms).writer));
  auto view = CanvasView::create(std::move(*opened), entry, ViewDeps{.hub = hub, .writer = writer});
  add_note(*view, "first");
  EXPECT_TRUE(HostCopyRig::beat_until(*view, [&] { return HostCopyRig::in_step_at(*view, 1); }));

  auto other = host_client::launcher::ensure_with(far.data_dir(), kProgram, "desk-a", false,
                                                  host_client::launcher::kLimits);
  ASSERT_TRUE(other);
  auto& client = *other->client;
  auto loaded = client.workspace_load(kHostId);
  ASSERT_TRUE(loaded && loaded->document) << "the far host keeps the canvas's copy";
  auto theirs = model::workspace::from_text(loaded->document->text);
  ASSERT_TRUE(theirs);
  theirs->nodes.clear();
  auto saved = client.workspace_save({std::string(kHostId), host_wire::JsonValue{json::write(*theirs)}, 1});
  ASSERT_TRUE(saved && std::holds_alternative<host_wire::workspace::outcome::Saved>(*saved));

  // Both changed: the canvas asks, names the machine, and "Keep mine" puts
  // its copy on the far host.
  add_note(*view, "mine");
  EXPECT_TRUE(HostCopyRig::beat_until(*view, [&] { return view->pending().question().has_value(); }));
  ASSERT_TRUE(view->pending().question());
  EXPECT_EQ(view->pending().question()->title, "This canvas changed here and on build-box");
  view->pending().choose_second();
  EXPECT_TRUE(HostCopyRig::beat_until(*view, [&] { return HostCopyRig::in_step_at(*view, 3); }));

  // The other desktop's save on the revision it last saw is answered with a
  // conflict and the host's copy, which holds this canvas's edits.
  auto stale = client.workspace_save({std::string(kHostId), host_wire::JsonValue{json::write(*theirs)}, 2});
  ASSERT_TRUE(stale);
  const auto* conflict = std::get_if<host_wire::workspace::outcome::Conflict>(&*stale);
  ASSERT_TRUE(conflict) << "a stale save was taken";
  EXPECT_EQ(conflict->revision, 3u);
  ASSERT_TRUE(conflict->document);
  EXPECT_EQ(titles(*model::workspace::from_text(conflict->document->text)),
            (std::vector<std::string>{"first", "mine"}));
  EXPECT_EQ(titles(view->document()), (std::vector<std::string>{"first", "mine"}));
}

}  // namespace
}  // namespace korvale_desktop::canvas
