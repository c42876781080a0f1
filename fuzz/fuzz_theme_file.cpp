// Any bytes as theme.json, read as text and as a file. A bad file never
// stops the program: whatever it holds gives a usable theme (every radius
// finite and not negative), and reading it from disk gives what reading its
// text gives, except that a file that is not UTF-8 is refused whole.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "scratch_folder.h"
#include "ui_tokens/theme.h"

namespace {

bool usable(const ui_tokens::Radii& r) {
  for (float v : {r.xs, r.sm, r.md, r.lg, r.xl, r.frame, r.card, r.menu, r.modal, r.input, r.pill, r.chip,
                  r.stroke_hairline, r.stroke_wire_active}) {
    if (!std::isfinite(v) || v < 0) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const ui_tokens::Theme parsed = ui_tokens::Theme::parse(text);
  if (!usable(parsed.radii)) std::abort();
  (void)parsed.active_palette(true);
  (void)parsed.active_palette(false);

  const auto path = fuzz::empty_scratch_folder() / "theme.json";
  test_support::write_file(path, std::string(text));
  const ui_tokens::Theme loaded = ui_tokens::Theme::load(path);
  if (!usable(loaded.radii)) std::abort();
  const bool refused = loaded.problems.size() == 1 && loaded.problems[0].starts_with("could not read theme: ");
  if (!refused && (loaded.problems != parsed.problems || !(loaded.radii == parsed.radii) ||
                   !(loaded.dark == parsed.dark) || !(loaded.light == parsed.light) || loaded.mode != parsed.mode)) {
    std::abort();
  }
  return 0;
}
