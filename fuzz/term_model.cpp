// Arbitrary terminal output, fed in uneven pieces with resizes between them,
// through the screen model with a small scrollback: nothing may crash, hang
// or read out of bounds, and the model must still answer its queries.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "term/snapshot.h"
#include "term/terminal_model.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  // The first two bytes choose the size, so small and odd screens are covered.
  const uint16_t columns = static_cast<uint16_t>(1 + data[0] % 120);
  const uint16_t rows = static_cast<uint16_t>(1 + data[1] % 50);
  auto model = term::TerminalModel::with_scrollback(columns, rows, 64);
  std::string_view rest(reinterpret_cast<const char*>(data + 2), size - 2);
  size_t step = 1;
  while (!rest.empty()) {
    const size_t take = step < rest.size() ? step : rest.size();
    model.advance(rest.substr(0, take));
    rest.remove_prefix(take);
    step = step * 3 % 61 + 1;
    if (step == 7) model.resize(static_cast<uint16_t>(columns % 37 + 2), static_cast<uint16_t>(rows % 11 + 1));
  }
  term::snapshot::Snapshot snap;
  model.snapshot(snap);
  (void)model.screen_text();
  (void)model.find("a", false);
  return 0;
}
