// Arbitrary terminal output, fed in uneven pieces with resizes between them,
// through the screen model with a small scrollback: nothing may crash, hang
// or read out of bounds, and the model must still answer its queries: the
// link under any cell, whether it may be opened (only http and https with a
// host), and a find for a query taken from the output itself.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <cstdlib>

#include "term/links.h"
#include "term/snapshot.h"
#include "term/terminal_model.h"
#include "term/web_address.h"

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
  // A query with pattern characters, as a user pastes it into the find bar.
  const std::string_view query(reinterpret_cast<const char*>(data + 2), std::min<size_t>(size - 2, 12));
  (void)model.find(query, true);
  (void)model.find(query, false);
  for (size_t r = 0; r < snap.rows.size(); r += 3) {
    for (uint16_t c = 0; c < snap.columns; c += 5) {
      const auto link = term::links::link_at(snap, static_cast<uint16_t>(r), c);
      if (!link || !term::links::openable_address(*link)) continue;
      std::string scheme = link->substr(0, link->find(':'));
      for (char& ch : scheme) ch = static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch + 32 : ch);
      if (scheme != "http" && scheme != "https") std::abort();  // only the web goes to a browser
    }
  }
  return 0;
}
