// korvale-desktop driven the way a user drives it (the fixture's header
// says how): terminals, selection and the clipboard, wiring, saving, the
// context menu, deleting, and the agents on the canvas.
#include "desktop_canvas.h"
#include "model/ids.h"

namespace {

using namespace desktop_e2e;

TEST_F(DesktopCanvas, ATerminalNodeRunsOnTheHostDrawsWhatItsProgramPrintsAndClosesWithItsNode) {
  ASSERT_NO_FATAL_FAILURE(start_desktop());
  const uint32_t corner = empty_corner();
  std::optional<RunningTerminal> running;
  ASSERT_NO_FATAL_FAILURE(add_running_terminal(60, 60, running));
  const auto& [doc, node, id] = *running;
  EXPECT_EQ(node.kind, model::NodeKind::Terminal);

  // The body below the title bar: no red in it yet.
  const auto box = body(doc, node);
  auto red = [&] {
    return x_->shot(window_).count(box.first.x, box.first.y, box.second.x, box.second.y, e2e::reddish);
  };
  EXPECT_EQ(red(), 0u);

  // A click on the body enters the node; what is typed goes to its shell.
  ASSERT_NO_FATAL_FAILURE(enter(doc, node));
  x_->type("printf '\\e[31mred\\e[0m'\n");
  ASSERT_TRUE(host().wait_output(id, "\x1b[31mred", 60s)) << host().output(id);
  EXPECT_TRUE(test_support::wait_until([&] { return red() >= 10; }, 60s)) << "no red text in the node";

  // Leaving the node keeps it selected; Delete asks, since its shell runs,
  // and Enter deletes it.
  x_->key(XK_Escape, {XK_Shift_L});
  x_->key(XK_Delete);
  ASSERT_TRUE(test_support::wait_until([&] { return asking(corner); }, 60s)) << "Delete did not ask";
  x_->key(XK_Return);
  EXPECT_TRUE(test_support::wait_until([&] { return document() && document()->nodes.empty(); }, 60s))
      << "the node is still in the canvas file";
  EXPECT_TRUE(test_support::wait_until([&] { return !host_runs(peer(node.id)); }, 60s))
      << peer(node.id) << " still runs on the host";
}

// Every file and folder below `folder` that group or others may use, with
// its mode; links are not followed and `skip` is not entered.
std::vector<std::string> open_to_others(const fs::path& folder, const fs::path& skip) {
  std::vector<std::string> found;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(folder, fs::directory_options::none, ec), end; !ec && it != end;
       it.increment(ec)) {
    if (it->path() == skip) {
      it.disable_recursion_pending();
      continue;
    }
    const unsigned mode = test_support::mode_of(it->path());
    if (it->is_symlink() || (mode & 077) == 0) continue;
    found.push_back(fmt::format("{} {:o}", fs::relative(it->path(), folder).string(), mode));
  }
  if (ec) found.push_back("(walk failed: " + ec.message() + ")");
  return found;
}

TEST_F(DesktopCanvas, TheDataFolderAndEverythingInItAreTheUsersOnly) {
  // What an older build left: readable by all. Beside it a user's own file
  // that a link in the folder points at, and a project checkout kept in it.
  test_support::ScopedUmask umask(022);
  const fs::path own = dir_.path() / "own.txt";
  test_support::write_file(own, "mine");
  ::chmod(own.c_str(), 0644);
  const fs::path checkout = state() / "worktrees/w/c/checkouts/layer-1";
  for (const fs::path& folder : {state(), state() / "logs", state() / "workspaces", checkout}) {
    fs::create_directories(folder);
    ::chmod(folder.c_str(), 0755);
  }
  for (const fs::path& file : {state() / "logs/desktop.2020-01-01.log", state() / "workspaces/old--x.json",
                               checkout / ".git", checkout / "main.c"}) {
    test_support::write_file(file, "{}");
    ::chmod(file.c_str(), 0644);
  }
  fs::create_symlink(own, state() / "notes-link");

  ASSERT_NO_FATAL_FAILURE(start_desktop());
  EXPECT_EQ(open_to_others(state(), checkout), std::vector<std::string>{}) << "tightened at start";

  // A run that writes: a terminal on the desktop's korvaled and the canvas
  // that holds it, then a clean end.
  std::optional<RunningTerminal> running;
  ASSERT_NO_FATAL_FAILURE(add_running_terminal(60, 60, running));
  ASSERT_TRUE(test_support::wait_until([&] { return document() && document()->nodes.size() == 1; }, 60s));
  stop_desktop();

  EXPECT_EQ(open_to_others(state(), checkout), std::vector<std::string>{});
  EXPECT_TRUE(fs::exists(state() / "desktop-id"));
  EXPECT_TRUE(fs::exists(canvas_file_));
  EXPECT_FALSE(test_support::names_in(state() / "audit").empty());
  // Outside the folder and inside the project nothing changed.
  EXPECT_EQ(test_support::mode_of(own), 0644u);
  EXPECT_EQ(test_support::mode_of(checkout), 0755u);
  EXPECT_EQ(test_support::mode_of(checkout / "main.c"), 0644u);
  EXPECT_EQ(test_support::read_text(state() / "notes-link"), "mine");
}

// The X clipboard as another program reads it; none when nobody serves it.
std::optional<std::string> x_clipboard(const std::string& display) {
  const std::string command = "DISPLAY=" + display + " timeout 10 xclip -selection clipboard -o 2>/dev/null";
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return std::nullopt;
  std::string text;
  char buffer[256];
  while (size_t n = std::fread(buffer, 1, sizeof buffer, p)) text.append(buffer, n);
  if (::pclose(p) != 0) return std::nullopt;
  return text;
}

TEST_F(DesktopCanvas, TerminalTextIsSelectedWithThePointerAndCopiedToTheClipboard) {
  ASSERT_TRUE(e2e::which("xclip")) << "xclip is missing (scripts/setup installs it)";
  ASSERT_NO_FATAL_FAILURE(start_desktop());
  std::optional<RunningTerminal> running;
  ASSERT_NO_FATAL_FAILURE(add_running_terminal(60, 60, running));
  const auto& [doc, node, id] = *running;
  ASSERT_NO_FATAL_FAILURE(enter(doc, node));

  // A known line alone on the top row; the prompt comes below it.
  x_->type("printf '\\033[2J\\033[HPICKME lorem ipsum\\n'\n");
  ASSERT_TRUE(host().wait_output(id, "\x1b[HPICKME lorem ipsum", 60s)) << host().output(id);

  // The top row's band, and its words found by their ink: runs of pixel
  // columns unlike the terminal's background, apart by more than a letter
  // gap. Three words once the line is drawn.
  constexpr float kInset = 8, kLine = 18;
  const float text_top = node.y + app_core::canvas::hit::kTitleBar + kInset;
  const ScreenPoint band_from = in_window(at(doc, node.x + kInset, text_top + 2));
  const ScreenPoint band_to = in_window(at(doc, node.x + node.width - kInset, text_top + kLine - 2));
  const ScreenPoint blank = in_window(at(doc, node.x + 5, text_top + kLine / 2));
  const int middle = (band_from.y + band_to.y) / 2;
  auto ink = [](uint32_t a, uint32_t b) {
    for (int shift : {0, 8, 16}) {
      if (std::abs(int((a >> shift) & 0xff) - int((b >> shift) & 0xff)) > 48) return true;
    }
    return false;
  };
  auto words = [&](const e2e::Shot& s) {
    const uint32_t background = s.at(blank.x, blank.y);
    std::vector<std::pair<int, int>> found;
    for (int x = band_from.x; x < band_to.x; ++x) {
      bool inked = false;
      for (int y = band_from.y; y <= band_to.y && !inked; ++y) inked = ink(s.at(x, y), background);
      if (!inked) continue;
      if (!found.empty() && x - found.back().second <= 5) {
        found.back().second = x;
      } else {
        found.emplace_back(x, x);
      }
    }
    return found;
  };
  // The words start at cells 0, 7 and 13: a row caught while the typed
  // command is still being drawn may also hold three words, elsewhere.
  auto is_the_line = [](const std::vector<std::pair<int, int>>& w) {
    if (w.size() != 3) return false;
    const float cell = float(w[2].first - w[0].first) / 13;
    return cell > 4 && std::abs(float(w[1].first - w[0].first) - 7 * cell) < cell / 2 &&
           std::abs(float(w[1].second - w[0].first) - 12 * cell) < cell;
  };
  std::vector<std::pair<int, int>> line;
  ASSERT_TRUE(test_support::wait_until([&] { return is_the_line(line = words(x_->shot(window_))); }, 60s))
      << "the line is not drawn alone on the top row";
  auto to_screen = [&](int x, int y) {
    const auto [wx, wy] = x_->origin(window_);
    return ScreenPoint{wx + x, wy + y};
  };
  // The window once two shots 50 ms apart agree: nothing is being drawn.
  auto settled = [&] {
    e2e::Shot last = x_->shot(window_);
    test_support::wait_until(
        [&] {
          e2e::Shot now = x_->shot(window_);
          const bool same = now.px == last.px;
          last = std::move(now);
          return same;
        },
        10s, 50ms);
    return last;
  };
  // The context menu is what a right press changed below the top row.
  const int below_line = band_to.y + 4;

  // A right press on the body before anything is selected: the menu that
  // opens offers no Copy. Escape closes it.
  const ScreenPoint menu_at = to_screen(line[2].second + 60, middle + 40);
  const e2e::Shot plain = settled();
  x_->click(menu_at.x, menu_at.y, 3);
  ASSERT_TRUE(
      test_support::wait_until([&] { return taller_than(changed(plain, x_->shot(window_), below_line), 28 * 3); }, 60s))
      << "no context menu";
  const auto without_copy = changed(plain, settled(), below_line);
  ASSERT_TRUE(without_copy);
  x_->key(XK_Escape);
  ASSERT_TRUE(test_support::wait_until([&] { return !changed(plain, x_->shot(window_)); }, 60s))
      << "the context menu did not close";

  // A drag from left of the first letter to the end of the second word
  // selects "PICKME lorem"; its cells are highlighted, the third word's not.
  const e2e::Shot before = settled();
  const ScreenPoint from = to_screen(line[0].first - 2, middle);
  const ScreenPoint to = to_screen(line[1].second + 1, middle);
  x_->drag(from.x, from.y, to.x, to.y);
  auto differs = [&](const e2e::Shot& s, int x0, int x1) {
    size_t n = 0;
    for (int y = band_from.y; y <= band_to.y; ++y) {
      for (int x = x0; x <= x1; ++x) n += before.at(x, y) != s.at(x, y) ? 1 : 0;
    }
    return n;
  };
  const size_t selected_area = size_t(line[1].second - line[0].first + 1) * size_t(band_to.y - band_from.y + 1);
  ASSERT_TRUE(test_support::wait_until(
      [&] {
        const e2e::Shot s = x_->shot(window_);
        return differs(s, line[0].first, line[1].second) > selected_area / 2 &&
               differs(s, line[1].second - 2, line[1].second) > 0;
      },
      60s))
      << "no highlight over the dragged text";
  const e2e::Shot selected = settled();
  EXPECT_EQ(differs(selected, line[2].first, line[2].second), 0u) << "the third word is highlighted too";

  // The same right press now offers Copy: one row more, at the top.
  x_->click(menu_at.x, menu_at.y, 3);
  ASSERT_TRUE(test_support::wait_until(
      [&] { return taller_than(changed(selected, x_->shot(window_), below_line), 28 * 3); }, 60s))
      << "no context menu";
  const auto with_copy = changed(selected, settled(), below_line);
  ASSERT_TRUE(with_copy);
  ASSERT_EQ(with_copy->height(), without_copy->height() + 28) << "the menu does not have one row more";
  const ScreenPoint copy = to_screen(with_copy->left + 40, with_copy->top + 4 + 14);
  x_->click(copy.x, copy.y);
  std::optional<std::string> copied;
  EXPECT_TRUE(test_support::wait_until([&] { return (copied = x_clipboard(display_)) == "PICKME lorem"; }, 60s))
      << "the clipboard holds " << copied.value_or("nothing");

  // A double click takes the word under it; the terminal's copy key puts it
  // on the clipboard.
  const ScreenPoint word = to_screen((line[2].first + line[2].second) / 2, middle);
  x_->click(word.x, word.y);
  x_->click(word.x, word.y);
  ASSERT_TRUE(test_support::wait_until(
      [&] {
        const e2e::Shot s = x_->shot(window_);
        return differs(s, line[2].first, line[2].second) > 0 && differs(s, line[0].first, line[1].second) == 0;
      },
      60s))
      << "the double click did not move the highlight to the third word";
  x_->key(XK_c, {XK_Control_L, XK_Shift_L});
  EXPECT_TRUE(test_support::wait_until([&] { return (copied = x_clipboard(display_)) == "ipsum"; }, 60s))
      << "the clipboard holds " << copied.value_or("nothing");
}

TEST_F(DesktopCanvas, TwoTerminalsWiredByADragTalkThroughTheirBridge) {
  ASSERT_NO_FATAL_FAILURE(start_desktop());
  auto doc = add_terminal(40, 40);
  ASSERT_TRUE(doc) << "the first node was not added";
  // The second beside the first, a little more than its ports apart.
  doc = add_terminal(40 + doc->nodes[0].width + 60, 40);
  ASSERT_TRUE(doc) << "the second node was not added";
  ASSERT_EQ(doc->nodes.size(), 2u);
  const model::StoredNode first = doc->nodes[0];
  const model::StoredNode second = doc->nodes[1];
  for (const auto& node : {first, second}) {
    ASSERT_TRUE(test_support::wait_until([&] { return host_runs(peer(node.id)); }, 120s))
        << peer(node.id) << " does not run on the host";
  }

  // The pointer over the first node shows its ports; a drag from the right
  // one onto the second node wires them.
  drag_wire(*doc, first, second);
  ASSERT_TRUE(test_support::wait_until(
      [&] {
        doc = document();
        return doc && doc->connections.size() == 1;
      },
      60s))
      << "no connection in the canvas file";
  EXPECT_EQ(doc->connections[0].source, first.id);
  EXPECT_EQ(doc->connections[0].target, second.id);

  // The host's bridge holds the edge between the two.
  const fs::path topology_file =
      state() / "workspaces" / entry_.storage_id / "bridge" /
      (bridge_net::endpoint_name(entry_.storage_id, entry_.storage_canvas_id, "base") + ".topology.json");
  auto wired = [&] {
    auto topology = json::read<hw::bridge::Topology>(test_support::read_text(topology_file));
    if (!topology) return false;
    return std::ranges::any_of(topology->edges, [&](const hw::bridge::Edge& e) {
      return (e.a == first.id.value && e.b == second.id.value) || (e.a == second.id.value && e.b == first.id.value);
    });
  };
  EXPECT_TRUE(test_support::wait_until(wired, 60s)) << test_support::read_text(topology_file);

  // In the first terminal the tool sees the second as its peer and asks it;
  // the task comes out on the second terminal's screen.
  const auto one = host_terminal(peer(first.id))->terminal_id;
  const auto two = host_terminal(peer(second.id))->terminal_id;
  for (auto id : {one, two}) {
    auto attached = host().terminal(hw::terminal::op::Attach{id, std::nullopt});
    ASSERT_TRUE(attached && std::holds_alternative<hw::terminal::result::Attached>(*attached));
  }
  ASSERT_NO_FATAL_FAILURE(enter(*doc, first));
  x_->type("korvale peers | tr ' ' _\n");
  const std::string listed =
      second.title.substr(0, second.title.find(' ')) + "_" + second.title.substr(second.title.find(' ') + 1);
  EXPECT_TRUE(host().wait_output(one, listed, 60s)) << host().output(one);
  x_->type("korvale ask '" + second.title + "' 'wave-from-the-first'\n");

  // A plain terminal takes its tasks with the tool: the task comes out on
  // the second terminal's screen, and its result ends the first one's ask.
  ASSERT_NO_FATAL_FAILURE(enter(*doc, second));
  x_->type("korvale next 60000\n");
  ASSERT_TRUE(host().wait_output(two, "wave-from-the-first\"", 90s)) << "first:\n"
                                                                     << host().output(one) << "\nsecond:\n"
                                                                     << host().output(two);
  const std::string taken = host().output(two);
  const auto id_at = taken.find("\"id\":\"");
  ASSERT_NE(id_at, std::string::npos) << taken;
  const std::string task = taken.substr(id_at + 6, taken.find('"', id_at + 6) - (id_at + 6));
  x_->type("korvale result " + task + " answer-from-the-second\n");
  EXPECT_TRUE(host().wait_output(one, "answer-from-the-second", 90s)) << "first:\n"
                                                                      << host().output(one) << "\nsecond:\n"
                                                                      << host().output(two);
}

// An Orchestrator's `korvale note create` with words: the canvas gets the
// note, wired to the terminal, and the note's file holds the words.
TEST_F(DesktopCanvas, ANoteAnOrchestratorCreatesWithTheToolHoldsTheWordsItGave) {
  ASSERT_NO_FATAL_FAILURE(start_desktop());
  ASSERT_TRUE(add_terminal(40, 40)) << "the terminal was not added";
  stop_desktop();
  auto doc = document();
  ASSERT_TRUE(doc);
  doc->nodes[0].orchestrator = true;
  test_support::write_file(canvas_file_, json::write(*doc));

  ASSERT_NO_FATAL_FAILURE(start_desktop());
  const model::StoredNode boss = doc->nodes[0];
  ASSERT_TRUE(test_support::wait_until([&] { return host_runs(peer(boss.id)); }, 120s)) << peer(boss.id);
  const auto id = host_terminal(peer(boss.id))->terminal_id;
  auto attached = host().terminal(hw::terminal::op::Attach{id, std::nullopt});
  ASSERT_TRUE(attached && std::holds_alternative<hw::terminal::result::Attached>(*attached));
  ASSERT_NO_FATAL_FAILURE(enter(*doc, boss));
  x_->type("korvale note create Plan read-the-logs then fix-the-parser\n");
  ASSERT_TRUE(host().wait_output(id, "created note Plan (note-", 90s)) << host().output(id);

  std::optional<model::StoredNode> note;
  ASSERT_TRUE(test_support::wait_until(
      [&] {
        doc = document();
        if (!doc) return false;
        for (const auto& n : doc->nodes) {
          if (n.kind == model::NodeKind::MarkdownNote && n.title == "Plan") note = n;
        }
        return note.has_value() && doc->connections.size() == 1;
      },
      60s))
      << "no note wired to the terminal in the canvas file";
  // Its file, wherever the state folder keeps the canvas's notes.
  const std::string name = model::ids::to_string(note->id) + ".md";
  std::string written;
  ASSERT_TRUE(test_support::wait_until(
      [&] {
        for (const auto& entry : fs::recursive_directory_iterator(state() / "workspaces")) {
          if (entry.path().filename() == name) written = test_support::read_text(entry.path());
        }
        return !written.empty();
      },
      30s))
      << "no note file " << name;
  EXPECT_EQ(written, "read-the-logs then fix-the-parser");
  if (const char* keep = std::getenv("KORVALE_E2E_SHOTS")) {
    std::this_thread::sleep_for(2s);  // the note's text read and painted, for the eye only
    write_ppm(x_->shot(window_), fs::path(keep) / "note-created.ppm");
  }
}

TEST_F(DesktopCanvas, TwoMegabytesCopiedElsewherePasteIntoAnEnteredTerminalWhole) {
  ASSERT_NO_FATAL_FAILURE(start_desktop());
  std::optional<RunningTerminal> running;
  ASSERT_NO_FATAL_FAILURE(add_running_terminal(60, 60, running));
  const auto& [doc, node, id] = *running;

  // The shell hands what comes next, byte for byte, to a file.
  ASSERT_NO_FATAL_FAILURE(enter(doc, node));
  const fs::path received = dir_.path() / "received";
  x_->type("stty raw -echo -iexten; printf 'rea''dy'; exec cat > " + received.string() + "\n");
  ASSERT_TRUE(host().wait_output(id, "ready", 60s)) << host().output(id);

  std::string text;
  for (int line = 0; text.size() < 2'000'000; ++line) text += "line " + std::to_string(line) + ": grüße, 日本語 →\n";
  e2e::Child owner;
  ASSERT_TRUE(copy_elsewhere(owner, text)) << "xclip (installed by scripts/setup) did not take the clipboard";
  x_->key(XK_v, {XK_Control_L});

  // The shell asked for no bracketed paste: line ends arrive as carriage
  // returns.
  std::string expected = text;
  std::ranges::replace(expected, '\n', '\r');
  auto size = [&] {
    std::error_code ec;
    const auto bytes = fs::file_size(received, ec);
    return ec ? 0 : bytes;
  };
  ASSERT_TRUE(test_support::wait_until([&] { return size() >= expected.size(); }, 180s))
      << size() << " of " << expected.size() << " bytes arrived";
  EXPECT_TRUE(test_support::read_text(received) == expected) << "the paste arrives whole and in order";
  EXPECT_EQ(status_message_pixels(), 0u) << "the status bar says nothing";
}

TEST_F(DesktopCanvas, PanningWritesTheViewportOnceAndACanvasOfANewerVersionIsNeverWritten) {
  ASSERT_NO_FATAL_FAILURE(start_desktop());
  // A terminal node: the canvas file exists and something is drawn on it.
  const ScreenPoint place = area_point(100, 100);
  x_->click(place.x, place.y);
  x_->key(XK_t, {XK_Control_L});
  x_->click(place.x, place.y);
  std::optional<model::workspace::WorkspaceDocument> doc;
  ASSERT_TRUE(test_support::wait_until([&] { return (doc = document()) && doc->nodes.size() == 1; }, 60s))
      << "no node was added";
  const model::StoredViewport before = doc->viewport;

  // Nothing to say: the status bar holds no message after its counter.
  EXPECT_EQ(status_message_pixels(), 0u);

  // A drag with the middle button on the empty canvas pans it; the
  // viewport lands in the file, once.
  const ScreenPoint from = area_point(700, 600);
  x_->drag(from.x, from.y, from.x - 200, from.y - 100, 2);
  ASSERT_TRUE(test_support::wait_until(
      [&] {
        doc = document();
        return doc && std::abs(doc->viewport.origin_x - (before.origin_x + 200)) < 1 &&
               std::abs(doc->viewport.origin_y - (before.origin_y + 100)) < 1;
      },
      60s))
      << "the viewport was not written: " << test_support::read_text(canvas_file_);
  EXPECT_EQ(doc->viewport.zoom, before.zoom);
  auto written = [&] { return std::pair{test_support::read_text(canvas_file_), fs::last_write_time(canvas_file_)}; };
  const auto panned = written();
  // Several heartbeats later nothing more was written.
  EXPECT_FALSE(test_support::wait_until([&] { return written() != panned; }, 3s)) << "the canvas file kept changing";

  // The same file as saved by a newer version.
  stop_desktop();
  std::string newer = test_support::read_text(canvas_file_);
  const auto at_version = newer.find("\"schema_version\": 7");
  ASSERT_NE(at_version, std::string::npos) << newer;
  newer.replace(at_version, 19, "\"schema_version\": 99");
  test_support::write_file(canvas_file_, newer);
  const auto kept = fs::last_write_time(canvas_file_);

  ASSERT_NO_FATAL_FAILURE(start_desktop());
  // The canvas says why nothing will be saved.
  EXPECT_TRUE(test_support::wait_until(
      [&] {
        for (const auto& name : test_support::names_in(state() / "logs")) {
          if (test_support::read_text(state() / "logs" / name)
                  .find("This canvas was saved by a newer Korvale. Changes will not be saved.") != std::string::npos) {
            return true;
          }
        }
        return false;
      },
      60s))
      << "the notice was not given";
  EXPECT_TRUE(test_support::wait_until([&] { return status_message_pixels() > 20; }, 60s))
      << "the status bar shows no notice";

  // Edits: a pan, a new terminal, the old one moved by its title bar and
  // deleted. They show on screen and stay in memory.
  doc = document();
  ASSERT_TRUE(doc);
  const model::StoredNode first = doc->nodes[0];
  const e2e::Shot still = x_->shot(window_);
  x_->drag(from.x, from.y, from.x + 120, from.y + 80, 2);
  ASSERT_TRUE(test_support::wait_until([&] { return x_->shot(window_).px != still.px; }, 60s))
      << "the pan did not show";
  model::workspace::WorkspaceDocument seen = *doc;
  seen.viewport.origin_x -= 120;
  seen.viewport.origin_y -= 80;
  const ScreenPoint title = at(seen, first.x + 40, first.y + app_core::canvas::hit::kTitleBar / 2);
  x_->drag(title.x, title.y, title.x + 60, title.y + 40);
  x_->key(XK_Delete);
  const ScreenPoint empty = area_point(900, 120);
  x_->click(empty.x, empty.y);
  x_->key(XK_t, {XK_Control_L});
  x_->click(empty.x, empty.y);
  const e2e::Shot edited = x_->shot(window_);
  EXPECT_NE(edited.px, still.px);
  EXPECT_FALSE(test_support::wait_until([&] { return test_support::read_text(canvas_file_) != newer; }, 3s))
      << "the newer canvas was written over";
  EXPECT_EQ(test_support::read_text(canvas_file_), newer);
  EXPECT_EQ(fs::last_write_time(canvas_file_), kept);
}

TEST_F(DesktopCanvas, ARightClickMenuOpensAtThePointerAndStaysWholeInsideTheWindow) {
  ASSERT_NO_FATAL_FAILURE(start_desktop());
  // The welcome card changes once the first look for agent programs ends
  // (along the login shell's PATH): the canvas as it then stays.
  const e2e::Shot window = settled(3s);

  // A right click looks for agent programs again, and the welcome card in
  // the middle says "Checking…" meanwhile: only what changes where a menu
  // can open counts as the menu. Here, left of the card.
  const ScreenPoint press = area_point(20, 60);
  const ScreenPoint pointer = in_window(press);
  const Box left_of_card{pointer.x - 2, pointer.y - 2, pointer.x + 300, pointer.y + 340};
  const auto first = open_menu(press, left_of_card);
  ASSERT_TRUE(first) << "no menu was drawn";
  EXPECT_NEAR(first->left, pointer.x, 1);
  EXPECT_NEAR(first->top, pointer.y, 1);
  x_->key(XK_Escape);
  ASSERT_TRUE(test_support::wait_until([&] { return !changed(window, x_->shot(window_), 0, left_of_card); }, 60s))
      << "the menu did not close";

  // Near the bottom right it moves in and up, whole: as large as before and
  // inside the canvas area, right of the card.
  const int area_w = window.width - static_cast<int>(wb::kSidebarWidth);
  const int area_h = area_bottom(window) - static_cast<int>(wb::kTitleBarHeight);
  const ScreenPoint corner = area_point(static_cast<float>(area_w - 30), static_cast<float>(area_h - 10));
  const ScreenPoint low_pointer = in_window(corner);
  const Box bottom_right{low_pointer.x - 340, low_pointer.y - 340, window.width, area_bottom(window)};
  const auto low = open_menu(corner, bottom_right);
  ASSERT_TRUE(low) << "no menu was drawn";
  EXPECT_EQ(low->width(), first->width());
  EXPECT_EQ(low->height(), first->height());
  EXPECT_LE(low->right, window.width - 8 + 1);
  EXPECT_LE(low->bottom, area_bottom(window) - 8 + 1);
  // The entries offered on the empty canvas (the agents' list, a new
  // terminal, a new note, a new file tree, a new browser portal, a new role,
  // select all, tidy, fit): nine rows of 28 and the frame.
  EXPECT_LE(first->height(), 9 * 28 + 10 + 2);
}

TEST_F(DesktopCanvas, ANewTerminalHoldsEightyColumnsAndTwentyFourRows) {
  ASSERT_NO_FATAL_FAILURE(start_desktop());
  // By the terminal tool's key and a click.
  auto doc = add_terminal(60, 60);
  ASSERT_TRUE(doc) << "no node was added";
  const model::StoredNode node = doc->nodes.back();
  ASSERT_TRUE(test_support::wait_until([&] { return host_runs(peer(node.id)); }, 120s));
  EXPECT_TRUE(test_support::wait_until([&] { return classic_size(peer(node.id)); }, 60s))
      << node.width << " x " << node.height << " gives " << host_terminal(peer(node.id))->columns << " x "
      << host_terminal(peer(node.id))->rows;
  // The program in it sees the size too.
  const auto id = host_terminal(peer(node.id))->terminal_id;
  auto attached = host().terminal(hw::terminal::op::Attach{id, std::nullopt});
  ASSERT_TRUE(attached && std::holds_alternative<hw::terminal::result::Attached>(*attached));
  ASSERT_NO_FATAL_FAILURE(enter(*doc, node));
  x_->type("stty size | tr ' ' x\n");
  const auto t = host_terminal(peer(node.id));
  EXPECT_TRUE(host().wait_output(id, fmt::format("{}x{}", t->rows, t->columns), 60s)) << host().output(id);

  // By the context menu's second entry, "New terminal here" (after "New
  // agent here").
  x_->key(XK_Escape, {XK_Shift_L});
  const ScreenPoint empty = area_point(60 + node.width + 100, 60);
  x_->click(empty.x, empty.y);
  const auto menu = open_menu(empty);
  ASSERT_TRUE(menu);
  const auto [wx, wy] = x_->origin(window_);
  x_->click(wx + menu->left + 40, wy + menu->top + 5 + 28 + 14);
  ASSERT_TRUE(test_support::wait_until([&] { return (doc = document()) && doc->nodes.size() == 2; }, 60s))
      << "the menu added no node";
  const model::StoredNode second = doc->nodes.back();
  EXPECT_EQ(second.kind, model::NodeKind::Terminal);
  EXPECT_TRUE(test_support::wait_until([&] { return classic_size(peer(second.id)); }, 120s))
      << second.width << " x " << second.height;
}

TEST_F(DesktopCanvas, DeletingATerminalThatRunsAJobAsksFirstAndItsUndoSaysTheJobIsNotBack) {
  ASSERT_NO_FATAL_FAILURE(start_desktop());
  const uint32_t corner = empty_corner();
  auto doc = add_terminal(60, 60);
  ASSERT_TRUE(doc) << "no node was added";
  const model::StoredNode node = doc->nodes.back();
  ASSERT_TRUE(test_support::wait_until([&] { return host_runs(peer(node.id)); }, 120s));
  ASSERT_NO_FATAL_FAILURE(enter(*doc, node));
  x_->type("sleep 1000\n");
  ASSERT_TRUE(test_support::wait_until([&] { return foreground_job(peer(node.id)) == true; }, 60s))
      << "the host does not see the job";

  // Leaving the node keeps it selected; Delete asks, Escape keeps it all.
  x_->key(XK_Escape, {XK_Shift_L});
  x_->key(XK_Delete);
  ASSERT_TRUE(test_support::wait_until([&] { return asking(corner); }, 60s)) << "Delete did not ask";
  x_->key(XK_Escape);
  ASSERT_TRUE(test_support::wait_until([&] { return !asking(corner); }, 60s)) << "the question stayed";
  EXPECT_EQ(document()->nodes.size(), 1u);
  EXPECT_EQ(foreground_job(peer(node.id)), true) << "the job was stopped";

  // Asked again, Enter deletes the node and its terminal.
  x_->key(XK_Delete);
  ASSERT_TRUE(test_support::wait_until([&] { return asking(corner); }, 60s)) << "Delete did not ask again";
  x_->key(XK_Return);
  EXPECT_TRUE(test_support::wait_until([&] { return document() && document()->nodes.empty(); }, 60s))
      << "the node is still in the canvas file";
  EXPECT_TRUE(test_support::wait_until([&] { return !host_runs(peer(node.id)); }, 60s));
  EXPECT_FALSE(asking(corner));

  // Undo brings the node back with a new shell and says the job is gone.
  const e2e::Shot before_undo = x_->shot(window_);
  x_->key(XK_z, {XK_Control_L});
  EXPECT_TRUE(test_support::wait_until([&] { return document() && document()->nodes.size() == 1; }, 60s));
  EXPECT_TRUE(test_support::wait_until(
      [&] {
        return logged("is back with a new shell: the program that ran in it was stopped and is not brought back.");
      },
      60s))
      << "no notice said the job is not back";
  // The notice shows at the top of the canvas, above the node.
  const ScreenPoint top_left = in_window(area_point(0, 0));
  const int middle = top_left.x + (before_undo.width - top_left.x) / 2;
  auto notice_shown = [&] {
    const e2e::Shot now = x_->shot(window_);
    size_t differ = 0;
    for (int y = top_left.y + 14; y < top_left.y + 38; ++y) {
      for (int x = middle - 150; x < middle + 150; ++x) differ += now.at(x, y) != before_undo.at(x, y) ? 1 : 0;
    }
    return differ > 1000;
  };
  EXPECT_TRUE(test_support::wait_until(notice_shown, 60s)) << "no notice on the canvas";
  EXPECT_TRUE(test_support::wait_until([&] { return foreground_job(peer(node.id)) == false; }, 120s))
      << "the node's new shell does not run";
}

TEST_F(DesktopCanvas, ATerminalWhoseShellEndedIsDeletedAtOnce) {
  ASSERT_NO_FATAL_FAILURE(start_desktop());
  const uint32_t corner = empty_corner();
  auto doc = add_terminal(60, 60);
  ASSERT_TRUE(doc) << "no node was added";
  const model::StoredNode node = doc->nodes.back();
  ASSERT_TRUE(test_support::wait_until([&] { return host_runs(peer(node.id)); }, 120s));
  ASSERT_TRUE(test_support::wait_until([&] { return foreground_job(peer(node.id)) == false; }, 60s));
  ASSERT_NO_FATAL_FAILURE(enter(*doc, node));
  x_->type("exit\n");
  ASSERT_TRUE(test_support::wait_until([&] { return !host_runs(peer(node.id)); }, 60s)) << "the shell did not end";
  // Left, the node is the selection; Delete removes it without a question.
  x_->key(XK_Escape, {XK_Shift_L});
  bool asked = false;
  x_->key(XK_Delete);
  EXPECT_TRUE(test_support::wait_until(
      [&] {
        asked = asked || asking(corner);
        return document() && document()->nodes.empty();
      },
      60s))
      << "the node is still in the canvas file";
  EXPECT_FALSE(asked || asking(corner)) << "a question was asked";
  EXPECT_TRUE(test_support::wait_until([&] { return !host_runs(peer(node.id)); }, 60s));
}

TEST_F(DesktopCanvas, APortalFromTheFileIsDrawnAndAPressOnItsPageGivesThePageTheLetters) {
  ASSERT_NO_FATAL_FAILURE(start_desktop());
  ASSERT_TRUE(add_terminal(60, 60)) << "the canvas file was not written";
  stop_desktop();
  auto doc = document();
  ASSERT_TRUE(doc);
  model::StoredNode portal;
  portal.id = NodeId{41};
  portal.kind = model::NodeKind::Portal;
  portal.title = "From the file";
  portal.x = 96;
  portal.y = 96;
  portal.width = 360;
  portal.height = 456;
  doc->nodes = {portal};
  test_support::write_file(canvas_file_, json::write(*doc));

  ASSERT_NO_FATAL_FAILURE(start_desktop());
  // It is drawn: its card stands out from the canvas.
  const ScreenPoint inside = in_window(at(*doc, portal.x + portal.width / 2, portal.y + portal.height / 2));
  EXPECT_TRUE(
      test_support::wait_until([&] { return x_->shot(window_).at(inside.x, inside.y) != empty_corner(); }, 60s));

  // A press on its page enters it: the letters typed next are the page's,
  // so none of them arms a canvas tool, and a click on the empty canvas
  // after them adds no node.
  const ScreenPoint page = at(*doc, portal.x + portal.width / 2, portal.y + 200);
  const e2e::Shot before = settled();
  x_->click(page.x, page.y);
  ASSERT_TRUE(test_support::wait_until([&] { return changed(before, x_->shot(window_)).has_value(); }, 60s))
      << "the press did not select the portal";
  settled();
  x_->type("nrlt");
  const ScreenPoint empty = area_point(900, 120);
  x_->click(empty.x, empty.y);
  EXPECT_FALSE(test_support::wait_until([&] { return document() && document()->nodes.size() != 1; }, 3s))
      << "a letter armed a tool";
  doc = document();
  ASSERT_TRUE(doc);
  ASSERT_EQ(doc->nodes.size(), 1u);
  EXPECT_EQ(doc->nodes[0].id, portal.id);
}

// ---- agents

TEST_F(DesktopCanvas, AgentNodesStartTheirProgramsWithHooksInstructionsAndSessionsAndRefusalsSayWhy) {
  // The agents' stand-ins on the desktop's search path, a Codex
  // configuration with the user's own notify, and a project folder.
  const fs::path bin = dir_.path() / "bin";
  const fs::path record = dir_.path() / "record";
  const fs::path project = dir_.path() / "project";
  fs::create_directories(bin);
  fs::create_directories(record);
  fs::create_directories(project);
  stand_in(bin, "claude", "2.1.70 (Claude Code)", record);
  stand_in(bin, "codex", "codex-cli 0.150.0", record);
  stand_in(bin, "copilot", "1.0.0", record);
  stand_in(bin, "gemini", "0.30.0", record);
  test_support::write_file(home() / ".codex" / "config.toml", "notify = [\"notify-send\", \"done\"]\n");
  extra_env_ = {"PATH=" + bin.string() + ":/usr/bin:/bin", "NO_COLOR=1", "KORVALE_NO_SKILLS=1"};

  ASSERT_NO_FATAL_FAILURE(start_desktop());
  ASSERT_TRUE(add_terminal(60, 60)) << "the canvas file was not written";
  stop_desktop();

  auto doc = document();
  ASSERT_TRUE(doc);
  doc->workspace.project_root = project.string();
  namespace preset = model::node::preset;
  auto agent = [](std::uint64_t id, float x, model::node::AgentPreset kind) {
    model::StoredNode node;
    node.id = NodeId{id};
    node.title = std::string(kind.label());
    node.x = x;
    node.y = 60 + static_cast<float>(id % 2) * 340;
    node.width = 480;
    node.height = 300;
    node.agent_preset = std::move(kind);
    return node;
  };
  auto claude = agent(11, 60, preset::ClaudeCode{});
  claude.agent_model = "sonnet";
  auto codex = agent(12, 60, preset::Codex{});
  auto copilot = agent(13, 560, preset::CopilotCli{});
  auto gemini = agent(14, 560, preset::GeminiCli{});
  gemini.agent_launch.read_only = true;
  auto shell = agent(15, 1060, preset::Shell{});
  shell.agent_launch.read_only = true;
  auto missing = agent(16, 1060, preset::OpenCode{});
  auto managed = agent(17, 1560, preset::ClaudeCode{});
  managed.agent_launch.extra = {"--settings", "mine.json"};
  doc->nodes = {claude, codex, copilot, gemini, shell, missing, managed};
  doc->next_node_id = 18;
  test_support::write_file(canvas_file_, json::write(*doc));

  ASSERT_NO_FATAL_FAILURE(start_desktop());
  const auto args_of = [&](const std::string& name) {
    return split_nul(test_support::read_text(record / (name + ".args")));
  };
  for (const char* name : {"claude", "codex", "copilot", "gemini"}) {
    EXPECT_TRUE(test_support::wait_until([&] { return fs::exists(record / (std::string(name) + ".args")); }, 120s))
        << name << " was not started";
  }

  // Claude Code: a session id of its own, the model, the canvas's
  // instructions and the hook settings; colour on, NO_COLOR gone.
  const auto claude_args = args_of("claude");
  const auto session = after(claude_args, "--session-id");
  ASSERT_TRUE(session) << fmt::format("{}", fmt::join(claude_args, " | "));
  EXPECT_TRUE(is_uuid_v4(*session)) << *session;
  EXPECT_TRUE(has_pair(claude_args, "--model", "sonnet"));
  EXPECT_TRUE(after(claude_args, "--append-system-prompt"));
  const auto settings = after(claude_args, "--settings");
  ASSERT_TRUE(settings);
  EXPECT_NE(settings->find("\"SessionStart\""), std::string::npos) << *settings;
  if (settings->find("\"type\":\"http\"") != std::string::npos) {
    // The HTTP form, once the stand-in's version was known: korvaled's own port.
    auto endpoint = host_client::endpoint::RuntimeFiles{state() / "run"}.read_endpoint();
    ASSERT_TRUE(endpoint && endpoint->hook_port);
    EXPECT_NE(settings->find(fmt::format("http://127.0.0.1:{}/v1/hook", *endpoint->hook_port)), std::string::npos);
  }
  const auto claude_env = split_nul(test_support::read_text(record / "claude.env"));
  for (const char* pair : {"TERM=xterm-256color", "COLORTERM=truecolor", "FORCE_COLOR=1"}) {
    EXPECT_NE(std::ranges::find(claude_env, pair), claude_env.end()) << pair;
  }
  EXPECT_TRUE(std::ranges::none_of(claude_env, [](const std::string& e) { return e.starts_with("NO_COLOR="); }));
  // The session is in the canvas file, assigned and launched.
  EXPECT_TRUE(test_support::wait_until(
      [&] {
        auto now = document();
        const auto* node = now ? now->find_node(claude.id) : nullptr;
        return node && node->agent_session && node->agent_session->id == *session &&
               node->agent_session->id_source == model::node::IdSource::Assigned && node->agent_session->launched;
      },
      60s))
      << "the session was not recorded as assigned and launched";

  // Codex chains the user's own notify after Korvale's.
  const auto codex_args = args_of("codex");
  EXPECT_TRUE(std::ranges::any_of(codex_args, [](const std::string& a) {
    return a.starts_with("notify=[") && a.find("\"codex-notify\",\"notify-send\",\"done\"]") != std::string::npos;
  })) << fmt::format("{}", fmt::join(codex_args, " | "));

  // Copilot gets its plugin and instructions in its terminal's own folder.
  const auto plugin = after(args_of("copilot"), "--plugin-dir");
  ASSERT_TRUE(plugin);
  EXPECT_TRUE(fs::is_regular_file(fs::path(*plugin) / "plugin.json"));
  EXPECT_TRUE(fs::is_regular_file(fs::path(*plugin) / "hooks.json"));
  EXPECT_TRUE(fs::is_regular_file(fs::path(*plugin).parent_path() / "AGENTS.md"));
  EXPECT_TRUE(fs::path(*plugin).string().starts_with((state() / "instructions").string())) << *plugin;

  // A read-only Gemini plans only and gets its extension.
  EXPECT_TRUE(has_pair(args_of("gemini"), "--approval-mode", "plan"));
  EXPECT_TRUE(fs::is_regular_file(home() / ".gemini" / "extensions" / "korvale" / "hooks" / "hooks.json"));

  // Refused nodes get no terminal; each refusal is logged and audited.
  for (const auto& node : {shell, missing, managed}) {
    EXPECT_FALSE(host_terminal(peer(node.id))) << node.title << " got a terminal";
  }
  // A program not found waits for the look along the login shell's PATH
  // before it is refused.
  for (const char* reason : {"Shell can't start: A shell can't be held to read-only", "OpenCode can't start: ",
                             "Claude Code can't start: argument --settings is managed by Korvale"}) {
    EXPECT_TRUE(test_support::wait_until([&] { return logged(reason); }, 60s)) << reason;
  }
  const auto refusals = [&] {
    const std::string audit_log = test_support::read_text(state() / "audit" / "audit.jsonl");
    size_t count = 0;
    for (size_t at = 0; (at = audit_log.find("launch_refused", at)) != std::string::npos; ++at) ++count;
    return count;
  };
  EXPECT_TRUE(test_support::wait_until([&] { return refusals() == 3u; }, 60s))
      << test_support::read_text(state() / "audit" / "audit.jsonl");
  EXPECT_EQ(refusals(), 3u);

  const e2e::Shot shot = settled();
  shot.save(fs::temp_directory_path() / "korvale_desktop_agents.ppm");
}

TEST_F(DesktopCanvas, ThePromptComposerKeepsItsDraftInTheCanvasFileAndPastesIntoEveryRunningAgent) {
  ASSERT_NO_FATAL_FAILURE(start_desktop());
  ASSERT_TRUE(add_terminal(60, 60)) << "the canvas file was not written";
  stop_desktop();

  // Two agents whose program keeps every byte it is given; the file is
  // there once its terminal is raw and the program reads.
  auto doc = document();
  ASSERT_TRUE(doc);
  const fs::path files[] = {dir_.path() / "first.bytes", dir_.path() / "second.bytes"};
  // New ids: the first run's terminal still runs its shell on korvaled,
  // and a node with its id would be given that terminal again.
  doc->nodes.clear();
  const std::uint64_t first_id = doc->next_node_id;
  for (std::uint64_t i = 0; i < 2; ++i) {
    model::StoredNode node;
    node.id = NodeId{first_id + i};
    node.title = i == 0 ? "First" : "Second";
    node.x = 60 + static_cast<float>(i) * 520;
    node.y = 160;
    node.width = 480;
    node.height = 300;
    node.agent_preset = model::node::preset::Custom{
        "/bin/sh", {"-c", "stty raw -echo; printf '\\033[?2004h'; cat >> '" + files[i].string() + "'"}};
    doc->nodes.push_back(std::move(node));
  }
  doc->next_node_id = first_id + 2;
  test_support::write_file(canvas_file_, json::write(*doc));

  ASSERT_NO_FATAL_FAILURE(start_desktop());
  for (const auto& file : files) ASSERT_TRUE(test_support::wait_until([&] { return fs::exists(file); }, 120s)) << file;
  auto drafts = [&](const std::optional<std::string>& text) {
    auto now = document();
    if (!now || now->nodes.size() != 2) return false;
    return std::ranges::all_of(now->nodes, [&](const model::StoredNode& n) {
      return text ? n.prompt_draft && n.prompt_draft->text == text : !n.prompt_draft;
    });
  };
  // Both selected, the composer opened for them, a prompt typed and kept
  // with Escape: it is the draft of each.
  auto open_composer = [&] {
    const ScreenPoint empty = area_point(20, 20);
    x_->click(empty.x, empty.y);
    x_->key(XK_a, {XK_Control_L});
    const e2e::Shot before = settled();
    x_->key(XK_Return, {XK_Control_L});
    return test_support::wait_until([&] { return changed(before, x_->shot(window_)).has_value(); }, 60s);
  };
  ASSERT_TRUE(open_composer()) << "no composer was drawn";
  x_->type("Review the plan");
  const e2e::Shot composing = settled();
  composing.save(fs::temp_directory_path() / "korvale_desktop_composer.ppm");
  x_->key(XK_Escape);
  ASSERT_TRUE(test_support::wait_until([&] { return drafts("Review the plan"); }, 60s)) << "the draft was not stored";
  for (const auto& file : files) EXPECT_EQ(test_support::read_text(file), "") << "nothing is sent on Escape";

  // A new run of the desktop brings the draft back; Enter sends it to both.
  stop_desktop();
  ASSERT_NO_FATAL_FAILURE(start_desktop());
  ASSERT_TRUE(open_composer()) << "no composer was drawn after the restart";
  x_->key(XK_Return);
  const std::string want = "\x1b[200~Review the plan\x1b[201~\r";
  for (const auto& file : files) {
    EXPECT_TRUE(test_support::wait_until([&] { return test_support::read_text(file) == want; }, 60s))
        << file << ": " << text::debug_quoted(test_support::read_text(file));
  }
  EXPECT_TRUE(test_support::wait_until([&] { return drafts(std::nullopt); }, 60s)) << "the drafts were not cleared";
}

// How many times a stand-in was started.
size_t starts(const fs::path& record, const std::string& name) {
  const std::string text = test_support::read_text(record / (name + ".starts"));
  return static_cast<size_t>(std::ranges::count(text, '\n'));
}

TEST_F(DesktopCanvas, AnAgentIsSwitchedRestartedAndConfiguredFromItsMenu) {
  const fs::path bin = dir_.path() / "bin";
  const fs::path record = dir_.path() / "record";
  fs::create_directories(bin);
  fs::create_directories(record);
  stand_in(bin, "claude", "2.1.70 (Claude Code)", record);
  stand_in(bin, "codex", "codex-cli 0.150.0", record);
  extra_env_ = {"PATH=" + bin.string() + ":/usr/bin:/bin", "KORVALE_NO_SKILLS=1"};

  auto doc = canvas_of_one_claude_node();
  ASSERT_TRUE(doc);
  const model::StoredNode agent = doc->nodes.front();

  ASSERT_NO_FATAL_FAILURE(start_desktop());
  ASSERT_TRUE(test_support::wait_until([&] { return starts(record, "claude") == 1; }, 120s)) << "claude did not start";
  ASSERT_TRUE(test_support::wait_until([&] { return host_runs(peer(agent.id)); }, 60s));
  const uint32_t corner = empty_corner();

  // An agent's menu is long: it moves up to keep inside the window, and
  // scrolls. Its box is taken from a second opening, once the agent is
  // selected, so that only the menu changes the shot.
  const ScreenPoint middle = at(*doc, agent.x + agent.width / 2, agent.y + 48);
  const auto menu_box = [&]() -> std::optional<Box> {
    if (!open_menu(middle)) return std::nullopt;
    x_->key(XK_Escape);
    return open_menu(middle);
  };
  const auto [wx, wy] = x_->origin(window_);
  // From its top, in rows of 28 inside a frame of one and a padding of
  // four: Paste, Rename, Configure…, Send prompt…, Restart, so that what is
  // done to the agent needs no wheel; then the "Runs" caption (4 and a
  // 14-pixel line) and the programs: Shell, Claude Code, Codex, ...
  enum FromTop {
    kConfigure = 2,
    kRestart = 4
  };
  const auto choose_row = [&](FromTop row) {
    const auto box = menu_box();
    if (!box) return false;
    settled().save(fs::temp_directory_path() / "korvale_desktop_agent_menu.ppm");
    x_->click(wx + box->left + 40, wy + box->top + 5 + 28 * static_cast<int>(row) + 14);
    return true;
  };
  const auto choose_program = [&](int program) {
    const auto box = menu_box();
    if (!box) return false;
    x_->click(wx + box->left + 40, wy + box->top + 5 + 28 * 5 + 18 + 28 * program + 14);
    return true;
  };

  // Another program while one runs: asked first, then Codex runs in its
  // place and the canvas file says so.
  ASSERT_TRUE(choose_program(2)) << "no menu on the agent";
  ASSERT_TRUE(test_support::wait_until([&] { return asking(corner); }, 60s)) << "no question before the switch";
  EXPECT_EQ(starts(record, "codex"), 0u) << "switched before the answer";
  x_->key(XK_Return);
  EXPECT_TRUE(test_support::wait_until([&] { return starts(record, "codex") == 1; }, 60s)) << "codex did not start";
  EXPECT_TRUE(test_support::wait_until(
      [&] {
        auto now = document();
        const auto* node = now ? now->find_node(agent.id) : nullptr;
        return node && node->agent_preset && std::holds_alternative<model::node::preset::Codex>(*node->agent_preset);
      },
      60s))
      << "the node was not switched in the canvas file";
  ASSERT_TRUE(test_support::wait_until([&] { return host_runs(peer(agent.id)); }, 60s));

  // Restart while it runs: asked first, then it starts again under the
  // same node.
  ASSERT_TRUE(choose_row(kRestart)) << "no menu on the switched agent";
  ASSERT_TRUE(test_support::wait_until([&] { return asking(corner); }, 60s)) << "no question before the restart";
  x_->key(XK_Return);
  EXPECT_TRUE(test_support::wait_until([&] { return starts(record, "codex") == 2; }, 60s)) << "no restart";
  EXPECT_TRUE(test_support::wait_until([&] { return host_runs(peer(agent.id)); }, 60s));

  // Configure… opens the sheet with the name field focused: a new name
  // and Enter save it, and the sheet closes.
  // Its scrim darkens the canvas while it is open.
  ASSERT_TRUE(choose_row(kConfigure)) << "no menu for the sheet";
  ASSERT_TRUE(test_support::wait_until([&] { return asking(corner); }, 60s)) << "no sheet was drawn";
  const e2e::Shot sheet = settled();
  sheet.save(fs::temp_directory_path() / "korvale_desktop_agent_sheet.ppm");
  x_->key(XK_a, {XK_Control_L});
  x_->type("Planner");
  x_->key(XK_Return);
  EXPECT_TRUE(test_support::wait_until(
      [&] {
        auto now = document();
        const auto* node = now ? now->find_node(agent.id) : nullptr;
        return node && node->title == "Planner";
      },
      60s))
      << "the sheet's name was not saved";
  EXPECT_TRUE(test_support::wait_until([&] { return !asking(corner); }, 60s)) << "the sheet stayed open";
  EXPECT_EQ(starts(record, "codex"), 2u) << "a save without restart restarted the agent";

  // The usage chip at the canvas's bottom left opens the usage panel with
  // the running agents.
  const e2e::Shot before_list = settled();
  const float area_height = static_cast<float>(before_list.height) - wb::kTitleBarHeight - wb::kStatusBarHeight;
  const ScreenPoint chip = area_point(40, area_height - 16 - 14);
  x_->click(chip.x, chip.y);
  EXPECT_TRUE(test_support::wait_until([&] { return taller_than(changed(before_list, x_->shot(window_)), 40); }, 60s))
      << "no list of running agents";
  settled().save(fs::temp_directory_path() / "korvale_desktop_running_agents.ppm");
}

TEST_F(DesktopCanvas, AnAgentsApprovalQuestionIsAnsweredWithItsOwnKeyFromTheCanvas) {
  // A stand-in Claude Code that asks for approval and keeps every byte it
  // is given; it posts no hooks, so the host reads the question from its
  // screen.
  const fs::path bin = dir_.path() / "bin";
  const fs::path answers = dir_.path() / "answers";
  fs::create_directories(bin);
  test_support::write_file(bin / "claude", fmt::format(R"sh(#!/bin/sh
if [ "$1" = "--version" ]; then echo "2.1.70 (Claude Code)"; exit 0; fi
stty raw -echo
printf 'Edit main.c\r\nDo you want to proceed?\r\n\342\235\257 1. Yes\r\n  2. No\r\n'
exec cat >> '{}'
)sh",
                                                       answers.string()));
  fs::permissions(bin / "claude", fs::perms::owner_all);
  extra_env_ = {"PATH=" + bin.string() + ":/usr/bin:/bin", "KORVALE_NO_SKILLS=1"};

  auto doc = canvas_of_one_claude_node();
  ASSERT_TRUE(doc);
  const model::StoredNode agent = doc->nodes.front();

  ASSERT_NO_FATAL_FAILURE(start_desktop());
  ASSERT_TRUE(test_support::wait_until([&] { return fs::exists(answers); }, 120s)) << "the agent did not start";
  // The canvas has the keyboard; Ctrl+Shift+Y types Claude Code's approve
  // key once the host has read the question from the screen (it waits for
  // hooks first). Until then the key finds nothing to answer and types
  // nothing, so it is pressed again until the answer arrives.
  const ScreenPoint empty = area_point(700, 500);
  x_->click(empty.x, empty.y);
  const bool answered = test_support::wait_until(
      [&] {
        if (!test_support::read_text(answers).empty()) return true;
        x_->key(XK_y, {XK_Control_L, XK_Shift_L});
        return false;
      },
      120s, 2s);
  ASSERT_TRUE(answered) << "no answer was typed";
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(test_support::read_text(answers), "\r") << text::debug_quoted(test_support::read_text(answers));
}

// A stand-in Claude Code that keeps every byte typed into it in `typed`
// (made when it starts) and asks nothing.
void typing_claude(const fs::path& bin, const fs::path& typed) {
  fs::create_directories(bin);
  test_support::write_file(bin / "claude", fmt::format(R"sh(#!/bin/sh
if [ "$1" = "--version" ]; then echo "2.1.70 (Claude Code)"; exit 0; fi
stty raw -echo
printf 'Claude Code is ready\r\n'
exec cat >> '{}'
)sh",
                                                       typed.string()));
  fs::permissions(bin / "claude", fs::perms::owner_all);
}

TEST_F(DesktopCanvas, AnAgentJustAddedTakesTheKeysAndKeepsThemThroughDragsOfItsFrame) {
  const fs::path bin = dir_.path() / "bin";
  const fs::path typed = dir_.path() / "typed";
  typing_claude(bin, typed);
  extra_env_ = {"PATH=" + bin.string() + ":/usr/bin:/bin", "KORVALE_NO_SKILLS=1"};
  ASSERT_NO_FATAL_FAILURE(start_desktop());

  // From the palette, as a new user adds one.
  const ScreenPoint empty = area_point(40, 40);
  x_->click(empty.x, empty.y);
  x_->key(XK_k, {XK_Control_L});
  settled();
  x_->type("New agent: Claude");
  settled();
  x_->key(XK_Return);
  std::optional<model::workspace::WorkspaceDocument> doc;
  ASSERT_TRUE(test_support::wait_until([&] { return (doc = document()) && doc->nodes.size() == 1; }, 60s))
      << "no agent was added";
  ASSERT_TRUE(test_support::wait_until([&] { return fs::exists(typed); }, 120s)) << "the agent did not start";
  // Letters that are canvas keys (note tool, minimap, label tool) are the
  // agent's.
  x_->type("nml");
  EXPECT_TRUE(test_support::wait_until([&] { return test_support::read_text(typed) == "nml"; }, 30s))
      << text::debug_quoted(test_support::read_text(typed));

  // Moved by its title bar, then widened by its right edge: still entered.
  const model::StoredNode node = doc->nodes.front();
  const ScreenPoint title = at(*doc, node.x + 120, node.y + 12);
  x_->drag(title.x, title.y, title.x + 96, title.y + 48);
  std::optional<model::workspace::WorkspaceDocument> moved;
  ASSERT_TRUE(test_support::wait_until(
      [&] { return (moved = document()) && !moved->nodes.empty() && moved->nodes.front().x != node.x; }, 60s))
      << "the node did not move";
  x_->type("x");
  const model::StoredNode placed = moved->nodes.front();
  const ScreenPoint edge = at(*moved, placed.x + placed.width, placed.y + placed.height / 2);
  x_->move(edge.x - 1, edge.y);
  x_->drag(edge.x - 1, edge.y, edge.x + 119, edge.y);
  ASSERT_TRUE(test_support::wait_until(
      [&] {
        auto now = document();
        return now && !now->nodes.empty() && now->nodes.front().width > placed.width;
      },
      60s))
      << "the node was not widened";
  x_->type("y");
  EXPECT_TRUE(test_support::wait_until([&] { return test_support::read_text(typed) == "nmlxy"; }, 30s))
      << text::debug_quoted(test_support::read_text(typed));
}

TEST_F(DesktopCanvas, AnApprovalIsAnsweredWithTheListsKeyFromInsideTheAgentsTerminal) {
  // The stand-in asks for approval and keeps every byte it is given.
  const fs::path bin = dir_.path() / "bin";
  const fs::path answers = dir_.path() / "answers";
  fs::create_directories(bin);
  test_support::write_file(bin / "claude", fmt::format(R"sh(#!/bin/sh
if [ "$1" = "--version" ]; then echo "2.1.70 (Claude Code)"; exit 0; fi
stty raw -echo
printf 'Edit main.c\r\nDo you want to proceed?\r\n\342\235\257 1. Yes\r\n  2. No\r\n'
exec cat >> '{}'
)sh",
                                                       answers.string()));
  fs::permissions(bin / "claude", fs::perms::owner_all);
  extra_env_ = {"PATH=" + bin.string() + ":/usr/bin:/bin", "KORVALE_NO_SKILLS=1"};

  auto doc = canvas_of_one_claude_node();
  ASSERT_TRUE(doc);
  const model::StoredNode agent = doc->nodes.front();
  ASSERT_NO_FATAL_FAILURE(start_desktop());
  ASSERT_TRUE(test_support::wait_until([&] { return fs::exists(answers); }, 120s)) << "the agent did not start";
  // The user is inside the agent's terminal when it asks. Ctrl+Shift+Y, as
  // the needs-you list says, types Claude Code's approve key once the host
  // has read the question; before that it finds nothing to answer, and it
  // never reaches the program as Ctrl+Y.
  doc = document();
  ASSERT_TRUE(doc);
  ASSERT_NO_FATAL_FAILURE(enter(*doc, agent));
  const bool answered = test_support::wait_until(
      [&] {
        if (!test_support::read_text(answers).empty()) return true;
        x_->key(XK_y, {XK_Control_L, XK_Shift_L});
        return false;
      },
      120s, 2s);
  ASSERT_TRUE(answered) << "no answer was typed";
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(test_support::read_text(answers), "\r") << text::debug_quoted(test_support::read_text(answers));
}

}  // namespace
