/*
 * Turns export records into CSV text appended to the caller's string. A record's own fields
 * visitor hands each value to the value_cell overload for its type, giving an unquoted cell;
 * append_line then sends the cells through field, which quotes where needed, and joins them. Texts
 * are guarded before they are quoted, so the apostrophe ends up inside the quotes. The public
 * overloads only choose the record type for the templates.
 */
#include "usage_stats/export/csv.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>
#include <system_error>

#include "usage_stats/time/iso_utc.h"

namespace usage_stats::exports {
namespace {

std::string value_cell(const std::string& text) { return cell(text); }
// Record fields must match an overload's type exactly: a plain int would be ambiguous between
// uint64_t, bool and double.
std::string value_cell(uint64_t count) { return std::to_string(count); }
std::string value_cell(bool flag) { return flag ? "1" : "0"; }
std::string value_cell(Ms time) { return time::iso_utc(time.unix_ms); }
std::string value_cell(double value) { return decimal(value); }

// Must stay below the plain overloads: for built-in types the inner call finds only names declared
// before this template. An absent value and an empty text give the same empty cell.
template <typename T>
std::string value_cell(const std::optional<T>& value) {
  return value ? value_cell(*value) : std::string();
}

template <Row R>
std::vector<std::string> row_cells(const R& row) {
  std::vector<std::string> out;
  // The visit order is also the order columns uses for the header, which keeps cells under their
  // names.
  row.fields([&](std::string_view, const auto& value) { out.push_back(value_cell(value)); });
  return out;
}

template <typename Cells>
void append_line(std::string& out, const Cells& line) {
  // A flag rather than a test for empty output, so an empty first cell still gets its comma: ""
  // and "a" give ",a".
  bool first = true;
  for (const auto& c : line) {
    if (!first) out += ',';
    first = false;
    out += field(c);
  }
  out += "\r\n";
}

template <Row R>
void write_rows(std::string& out, std::span<const std::string_view> header, std::span<const R> rows) {
  append_line(out, header);
  // Cells live for one line only: the memory held is the records and the file.
  for (const R& row : rows) append_line(out, cells(row));
}

}  // namespace

std::string cell(std::string_view text) {
  if (!text.empty()) {
    switch (text.front()) {
      case '=':
      case '+':
      case '-':
      case '@':
      case '\t':
      case '\r':
        return "'" + std::string(text);
      default:
        break;
    }
  }
  return std::string(text);
}

std::string field(std::string_view cell) {
  if (cell.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(cell);
  std::string out = "\"";
  for (char c : cell) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

std::string decimal(double value) {
  if (!std::isfinite(value)) return {};
  if (value == 0) return "0";  // negative zero too
  // Fixed notation without a precision is the shortest text that reads
  // back the same; the largest double takes 309 digits.
  std::array<char, 400> buffer;
  // Tiny values are the longest: 5e-324 takes 326 characters, still within the buffer.
  const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed);
  if (result.ec != std::errc()) return {};
  // to_chars writes no terminating null, so the end comes from result.ptr.
  return std::string(buffer.data(), result.ptr);
}

std::vector<std::string> cells(const CallRow& row) { return row_cells(row); }
std::vector<std::string> cells(const TaskRow& row) { return row_cells(row); }
std::vector<std::string> cells(const LayerRow& row) { return row_cells(row); }
std::vector<std::string> cells(const DailyRow& row) { return row_cells(row); }

void write_csv(std::string& out, std::span<const std::string_view> header, std::span<const CallRow> rows) {
  write_rows(out, header, rows);
}
void write_csv(std::string& out, std::span<const std::string_view> header, std::span<const TaskRow> rows) {
  write_rows(out, header, rows);
}
void write_csv(std::string& out, std::span<const std::string_view> header, std::span<const LayerRow> rows) {
  write_rows(out, header, rows);
}
void write_csv(std::string& out, std::span<const std::string_view> header, std::span<const DailyRow> rows) {
  write_rows(out, header, rows);
}

}  // namespace usage_stats::exports
