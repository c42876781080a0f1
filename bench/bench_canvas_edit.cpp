// A project file of 10,000 lines edited in place on the canvas, as the
// window does it: opening it for editing, then one key typed and the next
// frame (the edit, the canvas's render pass and its paint recording), to
// set beside the plain text area of bench/bench_gui_text_area.cpp. The project
// file's own painting is whatever the canvas's node painter draws for it;
// the frame here is the whole canvas window, so a richer file painter shows
// in this figure without a change. A note of the same text adds its
// re-wrapping to every key.
#include <benchmark/benchmark.h>

#include <string>

#include "app_core/testing/test_util.h"
#include "korvale-desktop/canvas/agents/hub_terminals.h"
#include "korvale-desktop/canvas/canvas_view.h"
#include "korvale-desktop/canvas/files/files.h"
#include "korvale-desktop/canvas/notes/notes.h"
#include "korvale-desktop/canvas/open.h"
#include "korvale-desktop/canvas/ports/view_port.h"
#include "korvale-desktop/canvas/surface/actions/actions.h"
#include "korvale-desktop/canvas/surface/nodes/node_entry.h"
#include "korvale-desktop/canvas/surface/surface.h"
#include "korvale-desktop/canvas/view_deps.h"
#include "korvale-desktop/machines/terminal_hub/job.h"
#include "korvale-desktop/testing/canvas_entry.h"
#include "platform/gui/testing/testing.h"
#include "test_support/test_support.h"
#include "ui_kit/icon.h"

namespace {

namespace kc = korvale_desktop::canvas;
using korvale_desktop::canvas::surface::CanvasSurface;
using model::NodeId;

constexpr NodeId kFile{1};
constexpr NodeId kNote{2};

std::string ten_thousand_lines() {
  std::string text;
  for (int i = 0; i < 10000; ++i) text += "line " + std::to_string(i) + " of the long text, with a few words\n";
  return text;
}

struct Canvas {
  Canvas() {
    const auto entry = korvale_desktop::testing::main_canvas_entry();
    auto doc = kc::fresh_document(entry, "Bench");
    // Project files are edited only on a canvas whose project folder exists.
    doc.workspace.project_root = temp.path().string();
    doc.nodes = {app_core::fixture::node(kFile.value, model::NodeKind::ProjectFile, "long.txt", 40, 40, 640, 700),
                 app_core::fixture::note(kNote.value, "Long note", 720, 40, 420, 700)};
    view = kc::CanvasView::create(kc::OpenedDocument{std::move(doc), temp.path() / "S.json", false}, entry,
                                  kc::ViewDeps{.hub = hub.first});
    ui_kit::icon::Assets::install(t.app());
    korvale_desktop::canvas::surface::bind_keys(t.app());
    auto port = std::make_shared<kc::ViewPort>(view, std::make_shared<const ui_tokens::Palette>(ui_tokens::Palette::dark()));
    surface = t.app().create<CanvasSurface>(
        kc::surface_ports(port, std::make_shared<kc::HubTerminals>(view->shared_agents())));
    w.emplace(t.open_window({1440, 900}, [this](gui::Window&, gui::App&) { return gui::AnyView(surface); }));
    t.run_until_parked();
  }
  // Editing begins on the node, the keyboard on its edit, the caret in the
  // middle of the text.
  void edit(NodeId id) {
    t.app().update(surface, [&](CanvasSurface& s, gui::Cx<CanvasSurface>& cx) {
      s.nodes().sync_edit(s.ports().edit.get());
      w->window().focus(s.nodes().edit_focus);
      cx.notify();
    });
    view->notes().edit_text(id, [](ui_kit::text_area::TextArea& a) { a.cursor = a.anchor = a.offset_at(5000, 10); });
    t.run_until_parked();
  }
  // A letter, or a backspace, and the next frame.
  void key(bool letter) {
    static const gui::Keystroke backspace = *gui::Keystroke::parse("backspace");
    gui::Keystroke x;
    x.key = x.key_char = "x";
    if (letter) {
      w->window().handle_input(gui::KeyDownEvent{x, false});
      w->window().handle_input(gui::TextInputEvent{"x"});
    } else {
      w->window().handle_input(gui::KeyDownEvent{backspace, false});
    }
    t.app().tick();
  }

  test_support::TempDir temp;
  std::pair<korvale_desktop::machines::terminal_hub::TerminalHub, korvale_desktop::machines::terminal_hub::JobReceiver> hub =
      korvale_desktop::machines::terminal_hub::TerminalHub::inner("/nonexistent-state", "bench", {});
  std::shared_ptr<kc::CanvasView> view;
  gui::testing::TestApp t;
  gui::Handle<CanvasSurface> surface;
  std::optional<gui::testing::TestWindow> w;
};

void BM_OpenTenThousandLineFile(benchmark::State& state) {
  Canvas c;
  const files::TextFile file{ten_thousand_lines(), "rev"};
  for (auto _ : state) {
    state.PauseTiming();
    c.view->files().views().files[kFile] = {};
    c.view->files().views().files[kFile].text = file;
    c.view->files().views().files[kFile].loaded = korvale_desktop::canvas::file_nodes::Clock::now();
    state.ResumeTiming();
    if (!c.view->notes().begin_edit(kFile)) state.SkipWithError("the file was not opened for editing");
  }
}
BENCHMARK(BM_OpenTenThousandLineFile)->Unit(benchmark::kMicrosecond);

void BM_TypeIntoTenThousandLineFile(benchmark::State& state) {
  Canvas c;
  c.view->files().views().files[kFile].text = files::TextFile{ten_thousand_lines(), "rev"};
  // Loaded just now: the loading pass leaves it as it is for the run.
  c.view->files().views().files[kFile].loaded = korvale_desktop::canvas::file_nodes::Clock::now();
  if (!c.view->notes().begin_edit(kFile)) state.SkipWithError("the file was not opened for editing");
  c.edit(kFile);
  bool typed = false;
  for (auto _ : state) {
    // Alternately a letter and a backspace, so the text stays the same size.
    c.key(!typed);
    typed = !typed;
  }
  if (c.view->notes().edit_ref(kFile)->first->area.line_count() != 10001) state.SkipWithError("the text changed size");
}
BENCHMARK(BM_TypeIntoTenThousandLineFile)->Unit(benchmark::kMicrosecond);

void BM_TypeIntoTenThousandLineNote(benchmark::State& state) {
  Canvas c;
  c.view->notes().views().note_edits.emplace(
      kNote, korvale_desktop::canvas::file_nodes::NoteEdit(
                 korvale_desktop::canvas::file_nodes::FileEdit(files::TextFile{ten_thousand_lines(), "rev"})));
  if (!c.view->notes().begin_edit(kNote)) state.SkipWithError("the note was not opened for editing");
  c.edit(kNote);
  bool typed = false;
  for (auto _ : state) {
    c.key(!typed);
    typed = !typed;
    // Its painter wraps it before drawing.
    c.view->notes().wrap_note(kNote, c.view->notes().mono_cell());
  }
}
BENCHMARK(BM_TypeIntoTenThousandLineNote)->Unit(benchmark::kMicrosecond);

}  // namespace
