// A key typed into a text area holding 10,000 lines, and the next frame:
// the edit, the layout of the window and the recording of its paint.
#include <benchmark/benchmark.h>

#include <string>

#include "platform/gui/testing/testing.h"
#include "ui_kit/text_area_field.h"

namespace {

using ui_kit::text_area_field::TextAreaField;

struct Editor {
  explicit Editor(gui::Cx<Editor>& cx) {
    std::string text;
    for (int i = 0; i < 10000; ++i) text += "line " + std::to_string(i) + " of the long text, with a few words\n";
    field = cx.create<TextAreaField>(text, 30, ui_tokens::Palette::dark(), 13.f);
  }
  gui::Element render(gui::Window&, gui::Cx<Editor>&) {
    return gui::block().size_full().padding(12).column().child(gui::view(field));
  }
  gui::Handle<TextAreaField> field;
};

void BM_TypeIntoTenThousandLines(benchmark::State& state) {
  gui::testing::TestApp t;
  ui_kit::text_area_field::bind_keys(t.app());
  auto editor = t.app().create<Editor>();
  auto w = t.open_window({1000, 700}, [editor](gui::Window&, gui::App&) { return gui::AnyView(editor); });
  auto field = editor.read(t.app()).field;
  field.read(t.app()).focus_handle.focus(w.window());
  // The caret in the middle of the text, in view.
  field.update(t.app(), [](TextAreaField& f, auto& cx) {
    f.area.cursor = f.area.anchor = f.area.offset_at(5000, 10);
    cx.notify();
  });
  t.run_until_parked();
  t.run_until_parked();
  auto backspace = *gui::Keystroke::parse("backspace");
  gui::Keystroke x;
  x.key = x.key_char = "x";
  bool typed = false;
  for (auto _ : state) {
    // Alternately a letter and a backspace, so the text stays the same size.
    if (!typed) {
      w.window().handle_input(gui::KeyDownEvent{x, false});
      w.window().handle_input(gui::TextInputEvent{"x"});
    } else {
      w.window().handle_input(gui::KeyDownEvent{backspace, false});
    }
    typed = !typed;
    t.app().tick();
  }
  state.counters["glyphs"] = static_cast<double>(w.window().scene().size());
  if (field.read(t.app()).area.line_count() != 10001) state.SkipWithError("the text changed size");
}
BENCHMARK(BM_TypeIntoTenThousandLines)->Unit(benchmark::kMicrosecond);

}  // namespace
