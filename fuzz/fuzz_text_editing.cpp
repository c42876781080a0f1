// Arbitrary bytes (pasted, typed or composed text, as a clipboard or an
// input method hands them over) driven through the single-line edit state
// and the multi-line buffer with every kind of edit between them: nothing
// may crash, and caret, anchor and composition must stay on character
// boundaries inside the text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "ui_kit/text_area.h"
#include "ui_kit/text_edit.h"
#include "ui_kit/unicode.h"

namespace {

bool on_boundary(const std::string& t, uint64_t o) { return o <= t.size() && ui_kit::unicode::floor(t, o) == o; }

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ui_kit::text_edit::EditState line;
  line.max_chars = size > 0 ? data[0] % 16 : 0;
  ui_kit::text_area::TextArea area;
  size_t i = 1;
  while (i < size) {
    uint8_t op = data[i++];
    size_t take = i < size ? data[i++] % 24 : 0;
    take = std::min(take, size - std::min(i, size));
    std::string_view piece(reinterpret_cast<const char*>(data + i), take);
    i += take;
    uint64_t a = op * 7u, b = op * 13u;
    switch (op % 12) {
      case 0:
        line.replace(std::nullopt, piece);
        area.insert(piece);
        break;
      case 1:
        line.replace(ui_kit::text_edit::ByteRange{a, b}, piece);
        area.set_marked(piece);
        break;
      case 2:
        line.set_marked(std::nullopt, piece);
        area.commit(piece);
        break;
      case 3:
        line.select_word_at(a);
        area.select_word_at(a);
        break;
      case 4:
        (void)line.cut();
        (void)area.cut();
        break;
      case 5:
        area.undo();
        break;
      case 6:
        area.redo();
        break;
      case 7:
        area.tab();
        area.vertical(op % 2 ? 1 : -1, op & 2);
        break;
      case 8:
        area.outdent();
        area.home(op & 1);
        break;
      case 9:
        area.newline();
        area.delete_word_back();
        break;
      case 10:
        area.backspace();
        area.left(op & 1);
        break;
      default:
        area.reset(piece);
        area.delete_word_forward();
        break;
    }
    check(on_boundary(line.text, line.cursor) && on_boundary(line.text, line.anchor));
    check(line.text.find('\n') == std::string::npos && line.text.find('\r') == std::string::npos);
    if (line.marked) check(on_boundary(line.text, line.marked->start) && on_boundary(line.text, line.marked->end));
    check(on_boundary(area.text, area.cursor) && on_boundary(area.text, area.anchor));
    check(area.text.find('\r') == std::string::npos);
    if (area.marked) {
      check(area.marked->start < area.marked->end && on_boundary(area.text, area.marked->end));
    }
  }
  return 0;
}
