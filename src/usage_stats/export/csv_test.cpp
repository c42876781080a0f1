/*
 * Checks the CSV text byte for byte: headers, guarding and quoting, number text, the kinds of
 * value and the order of lines. The csv helper writes a whole table into a fresh string, and body
 * cuts the header off, so the line tests need not repeat the column names. Expected lines are
 * spelled out in full, so adding, moving or renaming a record's field means changing them here
 * too.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "usage_stats/export/csv.h"

namespace usage_stats::exports {
namespace {

template <Row R>
std::string csv(const std::vector<R>& rows) {
  std::string out;
  // The vector from columns is a temporary that lives until write_csv returns, so the span over it
  // stays valid for the call.
  write_csv(out, columns<R>(), rows);
  return out;
}

// The lines after the header.
template <Row R>
std::string body(const std::vector<R>& rows) {
  // The header is the same with or without records, so the length of an empty table is where the
  // first record's line starts.
  return csv(rows).substr(csv(std::vector<R>{}).size());
}

TEST(ExportCsv, HeaderLinesNameEveryColumnInOrder) {
  // Written as literals, because csv itself takes the header from columns and a comparison with
  // columns would still agree after a rename.
  EXPECT_EQ(csv(std::vector<CallRow>{}),
            "key,at,day,agent,model,session,kind,status,project_id,canvas_id,layer_id,role,task_key,binding_by,"
            "task_by,input,output,cache_read,cache_write_short,cache_write_long,cache_write_unknown,reasoning,"
            "cost_usd,price_version,tool_calls,duration_ms,context_tokens,context_window\r\n");
  EXPECT_EQ(csv(std::vector<TaskRow>{}),
            "task_key,kind,status,project_id,layer_id,role,agent,parent_key,rework_of_key,started,ended,approximate,"
            "input,output,cache_read,cache_write,cost_usd,cost_unknown_tokens,calls,tool_calls,peak_context_ratio,"
            "compactions\r\n");
  EXPECT_EQ(csv(std::vector<LayerRow>{}),
            "project_id,layer_id,kind,name,outcome,merged,lines_added,lines_removed,tasks,input,output,cache_read,"
            "cache_write,cost_usd\r\n");
  EXPECT_EQ(csv(std::vector<DailyRow>{}),
            "day,project_id,layer_id,role,agent,model,status_class,is_rework,calls,input,output,cache_read,"
            "cache_write,reasoning,cost_usd,cost_unknown_tokens,approx_tokens\r\n");
  // A default record still gives one cell per column, as absent values become empty cells rather
  // than fewer cells.
  EXPECT_EQ(cells(CallRow{}).size(), 28u);
  // TaskRow has two more members, recipient_peer and created, which its fields leaves out.
  EXPECT_EQ(cells(TaskRow{}).size(), 22u);
  EXPECT_EQ(cells(LayerRow{}).size(), 14u);
  EXPECT_EQ(cells(DailyRow{}).size(), 17u);
}

TEST(ExportCsv, TextsAreGuardedThenQuoted) {
  struct Case {
    std::string text;
    std::string written;  // as it appears on the line
  };
  const std::vector<Case> cases = {
      {"=1+1", "'=1+1"},
      {"+31 6 1234", "'+31 6 1234"},
      {"-x", "'-x"},
      {"@SUM(A1)", "'@SUM(A1)"},
      {"\tx", "'\tx"},
      {"\rx", "\"'\rx\""},    // guarded, then quoted for its CR
      {"-a,b", "\"'-a,b\""},  // the apostrophe goes inside the quotes
      {" =1", " =1"},         // only the first character counts
      {"a=1", "a=1"},
      {"", ""},
      {"a,b", "\"a,b\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"two\nlines", "\"two\nlines\""},
      {"cr\rhere", "\"cr\rhere\""},
      {"  spaces  ", "  spaces  "},
      {"tab\tinside", "tab\tinside"},
      {"a;b", "a;b"},
      {"Grüße ✓", "Grüße ✓"},
  };
  for (const auto& c : cases) {
    // The order matters: if "-a,b" were quoted first, it would begin with a double quote and the
    // guard would no longer see the minus sign.
    EXPECT_EQ(field(cell(c.text)), c.written) << c.text;
    // The same text through a whole record. After it come l and k, five absent values, five zero
    // counts and the absent cost, which leaves the line ending in a comma.
    const LayerRow row{.project_id = c.text, .layer_id = "l", .kind = "k"};
    EXPECT_EQ(body(std::vector<LayerRow>{row}), c.written + ",l,k,,,,,,0,0,0,0,0,\r\n") << c.text;
  }
}

TEST(ExportCsv, NumbersAreWrittenAsThemselves) {
  struct Case {
    double value;
    const char* text;
  };
  // The sum 0.1 + 0.2 needs 17 digits to read back the same. 1e21 and 1e-7 are values that a
  // general format would write with an exponent.
  const std::vector<Case> cases = {
      {0.5, "0.5"},
      {3.0, "3"},
      {2.0, "2"},
      {0.0000125, "0.0000125"},
      {0.00012, "0.00012"},
      {0.04625, "0.04625"},
      {0.1 + 0.2, "0.30000000000000004"},
      {1e21, "1000000000000000000000"},
      {1e-7, "0.0000001"},
      {0.0, "0"},
      {-0.0, "0"},
      {std::numeric_limits<double>::quiet_NaN(), ""},
  };
  for (const auto& c : cases) EXPECT_EQ(decimal(c.value), c.text) << c.text;
  // The largest double is a whole number, so all its digits are written; a buffer too small for
  // them would give an empty text instead.
  EXPECT_EQ(decimal(std::numeric_limits<double>::max()).size(), 309u);
}

TEST(ExportCsv, ACallLineCarriesEveryValueKind) {
  // The largest uint64_t in cache_read would change if counts passed through a double or a signed
  // type. An output of 0 is written, while the absent model leaves its cell empty, and "-p" shows
  // that optional texts are guarded too.
  const CallRow row{.key = "claude:s1:7",
                    .at = {1'772'600'767'089},
                    .day = "2026-03-04",
                    .agent = "claude-code",
                    .model = std::nullopt,
                    .session = "s1",
                    .kind = "call",
                    .status = "ok",
                    .project_id = "-p",
                    .input = 12,
                    .output = 0,
                    .cache_read = 18446744073709551615u,
                    .cost_usd = 0.00012,
                    .price_version = "2026-11-26.2",
                    .context_window = 200000};
  EXPECT_EQ(body(std::vector<CallRow>{row}),
            "claude:s1:7,2026-03-04T05:06:07.089Z,2026-03-04,claude-code,,s1,call,ok,'-p,,,,,,,12,0,"
            "18446744073709551615,0,0,0,0,0.00012,2026-11-26.2,,,,200000\r\n");

  const TaskRow task{.task_key = "t",
                     .kind = "bridge",
                     .status = "done",
                     .started = std::nullopt,
                     .ended = Ms{-1},
                     .approximate = true,
                     .peak_context_ratio = 0.25};
  const auto task_cells = cells(task);
  // The indexes follow the order of fields: 9 is started, 10 ended, 11 approximate and 20
  // peak_context_ratio. A field added before them shifts them.
  EXPECT_EQ(task_cells[9], "");
  // One millisecond before the epoch has to round down to the previous second, with 999
  // milliseconds left over.
  EXPECT_EQ(task_cells[10], "1969-12-31T23:59:59.999Z");
  EXPECT_EQ(task_cells[11], "1");
  EXPECT_EQ(task_cells[20], "0.25");
  const DailyRow daily{.day = "2026-01-01", .agent = "codex", .status_class = "ok", .is_rework = false};
  // False is written as "0", so it cannot be taken for an absent value.
  EXPECT_EQ(cells(daily)[7], "0");
}

TEST(ExportCsv, LinesFollowTheRecordsInOrder) {
  // The days run backwards, so any sorting by the writer would show.
  const std::vector<DailyRow> rows = {{.day = "d2", .agent = "a", .status_class = "ok", .calls = 2},
                                      {.day = "d1", .agent = "a", .status_class = "waste", .cost_usd = 1.5}};
  EXPECT_EQ(body(rows),
            "d2,,,,a,,ok,0,2,0,0,0,0,0,,0,0\r\n"
            "d1,,,,a,,waste,0,0,0,0,0,0,0,1.5,0,0\r\n");
}

}  // namespace
}  // namespace usage_stats::exports
