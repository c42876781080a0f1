#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "usage_stats/export/rows.h"

// The export's CSV dialect: UTF-8 without a byte-order mark, cells joined
// by commas, every line ended with CR LF, a header line of the column
// names first.
//
//   std::string bytes;
//   exports::write_csv(bytes, exports::columns<exports::CallRow>(), e.calls);
//
// Texts whose first character a spreadsheet would run as a formula ("=",
// "+", "-", "@", tab, CR) get an apostrophe in front ("=1+1" -> "'=1+1").
// Counts, flags, times and costs are written as such and never guarded.
// Pure: nothing here touches a file or fails.
namespace usage_stats::exports {

// The guarded cell of a text.
std::string cell(std::string_view text);

// A cell as it goes on its line: in double quotes, inner quotes doubled,
// when it holds a comma, a double quote, CR or LF; otherwise unchanged.
std::string field(std::string_view cell);

// A record's cells in column order: 28, 22, 14 or 17 of them. Absent
// values are empty; counts in plain decimal; flags "1" and "0"; times as
// iso_utc; costs and ratios as the shortest decimal that reads back the
// same, never with an exponent ("2", "0.00012").
std::vector<std::string> cells(const CallRow& row);
std::vector<std::string> cells(const TaskRow& row);
std::vector<std::string> cells(const LayerRow& row);
std::vector<std::string> cells(const DailyRow& row);

// Appends the header line and then one line per record, in order.
void write_csv(std::string& out, std::span<const std::string_view> header, std::span<const CallRow> rows);
void write_csv(std::string& out, std::span<const std::string_view> header, std::span<const TaskRow> rows);
void write_csv(std::string& out, std::span<const std::string_view> header, std::span<const LayerRow> rows);
void write_csv(std::string& out, std::span<const std::string_view> header, std::span<const DailyRow> rows);

// The cell of a cost or ratio; empty for a value that is not finite,
// which no store figure is.
std::string decimal(double value);

}  // namespace usage_stats::exports
