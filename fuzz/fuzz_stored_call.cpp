// Any row of the statistics store's calls table, as a damaged or foreign
// file could hold it: the row reads as a call or gives an error, and a call
// it gives writes its own text. The input is one line a column, in the
// store's column order ("i" and a number for an integer, "r" for a real,
// "t" for a text, empty for NULL), then the `fact` text.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "usage_db/internal/stored_call.h"
#include "usage_db/sqlite/connection.h"

namespace {

using usage_db::sqlite::Connection;
using usage_db::sqlite::Statement;

void bind_column(Statement& st, int index, std::string_view line) {
  if (line.empty()) {
    st.bind_null(index);
    return;
  }
  const std::string rest(line.substr(1));
  switch (line.front()) {
    case 'i': st.bind(index, static_cast<int64_t>(std::strtoll(rest.c_str(), nullptr, 10))); break;
    case 'r': st.bind(index, std::strtod(rest.c_str(), nullptr)); break;
    default: st.bind(index, std::string_view(rest)); break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace internal = usage_db::internal;
  // The store opens files only: one in a folder of this run's own, gone
  // when the run ends (a plain array, so nothing of it is destroyed before
  // the removal runs).
  static char folder[] = "/tmp/korvale-fuzz-stored-call-XXXXXX";
  static const bool made = [] {
    if (::mkdtemp(folder) == nullptr) std::abort();
    std::atexit([] { std::filesystem::remove_all(folder); });
    return true;
  }();
  (void)made;
  static auto conn = [] {
    auto c = Connection::open(std::filesystem::path(folder) / "calls.sqlite");
    if (!c || !c->exec("PRAGMA journal_mode = MEMORY; PRAGMA synchronous = OFF") ||
        !c->exec("CREATE TABLE calls (" + std::string(internal::kStoredCallColumns) + ")"))
      std::abort();
    return std::move(*c);
  }();
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (!conn.exec("DELETE FROM calls")) std::abort();

  std::string insert = "INSERT INTO calls VALUES (?";
  for (int i = 1; i < internal::kStoredCallColumnCount; ++i) insert += ", ?";
  insert += ")";
  auto st = conn.cached(insert);
  if (!st) std::abort();
  for (int column = 1; column < internal::kStoredCallColumnCount; ++column) {
    const size_t end = bytes.find('\n');
    bind_column(*st, column, bytes.substr(0, end));
    bytes = end == std::string_view::npos ? std::string_view() : bytes.substr(end + 1);
  }
  st->bind(internal::kStoredCallColumnCount, bytes);
  if (!st->run()) return 0;

  auto row = conn.cached("SELECT " + std::string(internal::kStoredCallColumns) + " FROM calls");
  if (!row) std::abort();
  auto stepped = row->step();
  if (!stepped || !*stepped) std::abort();
  auto call = internal::read_stored_call(*row, 0);
  if (call) (void)internal::stored_call_text(*call);
  return 0;
}
