// Two desktops, each with a state folder of its own, on one korvaled that
// keeps their shared canvas: what one desktop changes while the other is
// away is taken by the other without a question; a canvas changed on both
// sides asks with the dialog, and the copy given up is kept beside the
// canvas's file. The desktops take turns on one X server; the changes made
// while a desktop runs come from a connection of the test's own that saves
// the host's copy as another desktop would.
#include <sstream>

#include "app_core/remote_sync/remote_sync.h"
#include "desktop_canvas.h"

namespace {

using namespace desktop_e2e;

class HostCopies : public DesktopCanvas {
 protected:
  fs::path service() const { return dir_.path() / "service"; }
  fs::path desk(char which) const { return dir_.path() / fmt::format("desk-{}", which); }

  // korvaled on a folder of its own, which both desktops' run folders
  // lead to.
  void start_service() {
    const fs::path korvaled = fs::path(program()).parent_path() / "korvaled";
    ASSERT_TRUE(korvaled_.start({korvaled.string(), "--state-dir", service().string()}, env(), -1));
    ASSERT_TRUE(test_support::wait_until(
        [&] {
          const auto info = host_client::endpoint::RuntimeFiles{service() / "run"}.read_endpoint();
          const auto socket = info ? host_client::endpoint::socket_path(*info) : std::nullopt;
          return socket && fs::exists(*socket) && !test_support::read_text(service() / "run/korvaled.token").empty();
        },
        60s))
        << "korvaled did not start";
    for (char which : {'a', 'b'}) {
      fs::create_directories(desk(which));
      fs::create_directory_symlink(service() / "run", desk(which) / "run");
    }
  }

  // The fixture's state folder is the desktop's whose turn it is.
  void turn_of(char which) {
    std::error_code ignored;
    fs::remove(state(), ignored);
    fs::create_directory_symlink(desk(which), state());
  }

  void run_desktop(char which) {
    turn_of(which);
    start_desktop();
  }

  std::string host_id() const {
    return app_core::remote_sync::host_id(entry_.storage_id + ":" + entry_.storage_canvas_id);
  }

  // The host's copy: its revision and the titles of its nodes.
  std::pair<std::uint64_t, std::vector<std::string>> host_copy() {
    auto reply = host().call(hw::body::WorkspaceLoad{{host_id()}});
    const auto* loaded = reply ? std::get_if<hw::body::WorkspaceLoaded>(&*reply) : nullptr;
    if (!loaded) return {0, {}};
    std::vector<std::string> titles;
    if (loaded->payload.document) {
      if (auto doc = model::workspace::from_text(loaded->payload.document->text)) titles = titles_of(*doc);
    }
    return {loaded->payload.revision, titles};
  }
  static std::vector<std::string> titles_of(const model::WorkspaceDocument& doc) {
    std::vector<std::string> out;
    for (const auto& node : doc.nodes) out.push_back(node.title);
    return out;
  }
  std::vector<std::string> titles_here() {
    auto doc = document();
    return doc ? titles_of(*doc) : std::vector<std::string>{};
  }

  // Another desktop saves the host's copy with one note more, over a
  // connection under the running desktop's id (so that neither turns the
  // other read-only).
  void other_desktop_adds(const std::string& title) {
    const fs::path run = service() / "run";
    const auto info = host_client::endpoint::RuntimeFiles{run}.read_endpoint();
    ASSERT_TRUE(info);
    auto client = WireClient::connect(host_client::endpoint::socket_path(*info).value_or(run / "korvaled.sock"));
    ASSERT_TRUE(client && (*client)->handshake());
    const std::string id = test_support::read_text(state() / "desktop-id");
    auto admitted = (*client)->attach(std::string(id.substr(0, id.find_last_not_of("\n ") + 1)),
                                      test_support::read_text(run / "korvaled.token"), hw::Access::Writable);
    ASSERT_TRUE(admitted && std::holds_alternative<hw::admission::Admitted>(*admitted));
    auto reply = (*client)->call(hw::body::WorkspaceLoad{{host_id()}});
    ASSERT_TRUE(reply && std::holds_alternative<hw::body::WorkspaceLoaded>(*reply));
    const auto& loaded = std::get<hw::body::WorkspaceLoaded>(*reply).payload;
    ASSERT_TRUE(loaded.document);
    auto doc = model::workspace::from_text(loaded.document->text);
    ASSERT_TRUE(doc);
    model::StoredNode note;
    note.id = doc->allocate_node_id();
    note.kind = model::NodeKind::MarkdownNote;
    note.title = title;
    note.x = 500;
    note.y = 80;
    note.width = 300;
    note.height = 200;
    doc->nodes.push_back(std::move(note));
    auto saved =
        (*client)->call(hw::body::WorkspaceSave{{host_id(), hw::JsonValue{json::write(*doc)}, loaded.revision}});
    ASSERT_TRUE(saved && std::holds_alternative<hw::body::WorkspaceSaved>(*saved));
    ASSERT_TRUE(
        std::holds_alternative<hw::workspace::outcome::Saved>(std::get<hw::body::WorkspaceSaved>(*saved).payload));
  }

  // A note added through the command palette, named by what it holds.
  void add_note_here(size_t nodes_after) {
    const ScreenPoint empty = area_point(700, 500);
    x_->click(empty.x, empty.y);
    // A note added before may lie there: the click then edits it, and
    // Escape leaves that edit so the palette's key reaches the canvas.
    x_->key(XK_Escape);
    (void)settled();
    x_->key(XK_k, {XK_Control_L});
    x_->type("New note");
    (void)settled();
    x_->key(XK_Return);
    ASSERT_TRUE(test_support::wait_until([&] { return titles_here().size() == nodes_after; }, 60s))
        << "the note did not reach the canvas file";
  }

  // Before a desktop quits: its sync file holds the host's revision, also
  // after a pause in which a later change of its document would have gone
  // out (a desktop that quits before it took a push's answer has not
  // recorded the agreement, and rightly asks next time).
  void wait_in_step() {
    auto in_step = [&] {
      const fs::path file = canvas_file_.parent_path() / (canvas_file_.stem().string() + ".sync");
      auto synced = app_core::remote_sync::decode_synced(test_support::read_text(file));
      return synced && synced->revision == host_copy().first;
    };
    ASSERT_TRUE(test_support::wait_until(in_step, 60s)) << "the desktop did not record the agreement";
    std::this_thread::sleep_for(1500ms);
    ASSERT_TRUE(test_support::wait_until(in_step, 60s)) << "the desktop did not record the agreement";
  }

  static constexpr std::string_view kAsked = "canvas changed here and on its host";
  // How often the desktop's logs hold the text.
  size_t times_logged(std::string_view text) {
    size_t count = 0;
    for (const auto& name : test_support::names_in(state() / "logs")) {
      const std::string log = test_support::read_text(state() / "logs" / name);
      for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++count;
    }
    return count;
  }
  // Whether the desktop's logs say its canvas was in step with the host's
  // copy of this revision.
  bool logged_in_step_at(std::uint64_t revision) {
    const std::string field = fmt::format(" revision={}", revision);
    for (const auto& name : test_support::names_in(state() / "logs")) {
      std::istringstream log(test_support::read_text(state() / "logs" / name));
      for (std::string line; std::getline(log, line);) {
        if (line.find("canvas in step with its host") == std::string::npos) continue;
        const size_t at = line.find(field);
        if (at == std::string::npos) continue;
        const size_t end = at + field.size();
        if (end == line.size() || line[end] == ' ') return true;
      }
    }
    return false;
  }

  void keep_shot(const std::string& name) {
    if (const char* keep = std::getenv("KORVALE_E2E_SHOTS")) write_ppm(settled(), fs::path(keep) / (name + ".ppm"));
  }

  // The desktop goes before its service, which it would start again.
  void TearDown() override {
    DesktopCanvas::TearDown();
    stop_desktop();
    korvaled_.stop();
  }

  e2e::Child korvaled_;
};

TEST_F(HostCopies, TwoDesktopsOnOneHostKeepOneCanvasInStepAndLoseNeitherCopy) {
  ASSERT_NO_FATAL_FAILURE(start_service());
  // A first run of desktop A makes its sidebar; its canvas then becomes
  // one kept by this computer's korvaled, and desktop B knows it too.
  ASSERT_NO_FATAL_FAILURE(run_desktop('a'));
  stop_desktop();
  {
    auto registry = json::parse_tree(test_support::read_text(state() / "workspace-groups.json"));
    ASSERT_TRUE(registry);
    auto& canvas = (*registry)["virtual_workspaces"][0]["canvases"][0];
    canvas["remote_host"] = "localhost";
    test_support::write_file(state() / "workspace-groups.json", registry->dump(2));
    fs::remove(canvas_file_);
    fs::copy_file(state() / "workspace-groups.json", desk('b') / "workspace-groups.json");
  }

  // A: the canvas goes to the host, with a note.
  ASSERT_NO_FATAL_FAILURE(run_desktop('a'));
  ASSERT_TRUE(test_support::wait_until([&] { return host_copy().first >= 1; }, 60s)) << "the first push did not go";
  ASSERT_NO_FATAL_FAILURE(add_note_here(1));
  ASSERT_TRUE(document()->remote_binding) << "the canvas is kept on the host";
  ASSERT_TRUE(test_support::wait_until([&] { return host_copy().second.size() == 1; }, 60s));
  const std::string a_note = titles_here()[0];
  ASSERT_NO_FATAL_FAILURE(wait_in_step());
  stop_desktop();

  // B has never been in step with the host: it asks, and Enter takes the
  // host's copy; B's own (empty) canvas is kept aside.
  ASSERT_NO_FATAL_FAILURE(run_desktop('b'));
  ASSERT_TRUE(test_support::wait_until([&] { return times_logged(kAsked) == 1; }, 60s)) << "B did not ask";
  keep_shot("host-copy-never-in-step");
  const auto first_revision = host_copy().first;
  x_->key(XK_Return);
  ASSERT_TRUE(test_support::wait_until([&] { return titles_here() == std::vector<std::string>{a_note}; }, 60s))
      << "B did not take the host's copy";
  EXPECT_TRUE(fs::exists(desk('b') / "workspaces" /
                         fmt::format("{}.this-copy-r{}.json", canvas_file_.stem().string(), first_revision)));
  ASSERT_NO_FATAL_FAILURE(wait_in_step());
  stop_desktop();

  // A again, and one more note; then B takes it without a question.
  ASSERT_NO_FATAL_FAILURE(run_desktop('a'));
  ASSERT_NO_FATAL_FAILURE(add_note_here(2));
  ASSERT_TRUE(test_support::wait_until([&] { return host_copy().second.size() == 2; }, 60s));
  ASSERT_NO_FATAL_FAILURE(wait_in_step());
  const auto only_host = host_copy();
  stop_desktop();

  ASSERT_NO_FATAL_FAILURE(run_desktop('b'));
  ASSERT_TRUE(test_support::wait_until([&] { return titles_here() == only_host.second; }, 60s))
      << "B did not take the host's copy";
  ASSERT_TRUE(test_support::wait_until([&] { return times_logged("host copy adopted") == 2; }, 10s));
  EXPECT_EQ(times_logged(kAsked), 1) << "B asked about a change only the host had";
  const uint32_t empty = empty_corner();
  keep_shot("host-copy-taken");
  EXPECT_FALSE(fs::exists(desk('b') / "workspaces" /
                          fmt::format("{}.this-copy-r{}.json", canvas_file_.stem().string(), only_host.first)))
      << "nothing of B's copy was lost, so nothing was set aside";

  // Both change while B runs: the dialog asks; Enter takes the host's copy
  // and B's own is kept aside.
  // Once the canvas reloaded from the copy it took has been in step, so
  // that the next change meets a copy B agreed on. (Whether B's first run
  // logged its own agreement depends on whether it quit before its next
  // pass: the copy it took was recorded as agreed at once.)
  ASSERT_TRUE(test_support::wait_until([&] { return logged_in_step_at(only_host.first); }, 60s));
  ASSERT_NO_FATAL_FAILURE(other_desktop_adds("theirs"));
  const auto theirs = host_copy();
  ASSERT_NO_FATAL_FAILURE(add_note_here(3));
  const auto mine = titles_here();
  ASSERT_TRUE(test_support::wait_until([&] { return asking(empty); }, 60s)) << "no question on screen";
  keep_shot("host-copy-both-changed");
  x_->key(XK_Return);
  ASSERT_TRUE(test_support::wait_until([&] { return titles_here() == theirs.second; }, 60s))
      << "the host's copy did not replace B's";
  auto kept = read_document(desk('b') / "workspaces" /
                            fmt::format("{}.this-copy-r{}.json", canvas_file_.stem().string(), theirs.first));
  ASSERT_TRUE(kept) << "B's own copy was not kept";
  EXPECT_EQ(titles_of(*kept), mine);
  EXPECT_EQ(host_copy().second, theirs.second) << "the host's copy stays as the other desktop left it";
  ASSERT_TRUE(test_support::wait_until([&] { return !asking(empty); }, 30s)) << "the question stays";
}

}  // namespace
