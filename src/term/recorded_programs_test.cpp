// Output of real programs at 80 x 24 (vim, less, top, ls, git log --graph, a
// curses program, a shell prompt with OSC 133 marks), recorded once by
// testdata/record.py together with what tmux shows after reading the same
// bytes. The model must show the same, fed whole or in uneven pieces.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "term/snapshot.h"
#include "term/terminal_model.h"

namespace term {
namespace {

constexpr std::uint16_t kCols = 80;
constexpr std::uint16_t kRows = 24;

std::filesystem::path testdata(const std::string& name) {
  const char* source = std::getenv("KORVALE_TEST_SOURCE_DIR");
  const std::filesystem::path root = source != nullptr ? source : std::filesystem::current_path();
  return root / "src" / "term" / "testdata" / name;
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

// What the screen shows, as tmux's capture gives it: characters at their
// columns (a wide character once), rows without trailing blanks.
std::vector<std::string> shown_rows(TerminalModel& model) {
  snapshot::Snapshot snap;
  model.snapshot(snap);
  std::vector<std::string> rows;
  for (const auto& runs : snap.rows) {
    std::string row;
    std::size_t col = 0;
    for (const auto& run : runs) {
      row.append(run.col > col ? run.col - col : 0, ' ');
      row += run.text;
      col = run.col + run.cells;
    }
    while (!row.empty() && row.back() == ' ') row.pop_back();
    rows.push_back(row);
  }
  return rows;
}

// "col,row" of the cursor, 0-based, as the model reports it to programs.
std::string cursor_of(TerminalModel& model) {
  const std::string reply = model.advance("\x1b[6n").reply;  // ESC [ row ; col R
  const std::size_t semicolon = reply.find(';');
  const int row = std::stoi(reply.substr(2, semicolon - 2));
  const int col = std::stoi(reply.substr(semicolon + 1));
  return std::to_string(col - 1) + "," + std::to_string(row - 1);
}

struct Expected {
  std::string cursor;
  std::vector<std::string> rows;
};

Expected read_expected(const std::string& name) {
  std::istringstream in(read_file(testdata(name + ".screen")));
  Expected e;
  std::string line;
  std::getline(in, line);
  e.cursor = line.substr(std::string("cursor: ").size());
  // A wrap waiting at the last column shows as one past it.
  if (e.cursor.starts_with(std::to_string(kCols) + ",")) e.cursor.replace(0, 2, std::to_string(kCols - 1));
  while (std::getline(in, line) && e.rows.size() < kRows) e.rows.push_back(line);
  e.rows.resize(kRows);
  return e;
}

class RecordedProgramsTest : public ::testing::TestWithParam<const char*> {};

TEST_P(RecordedProgramsTest, ShowsWhatAnotherTerminalShows) {
  const std::string name = GetParam();
  const std::string output = read_file(testdata(name + ".out"));
  ASSERT_FALSE(output.empty()) << "no recording " << testdata(name + ".out");
  const Expected expected = read_expected(name);

  auto model = TerminalModel::with_scrollback(kCols, kRows, 1000);
  model.advance(output);
  const std::vector<std::string> rows = shown_rows(model);
  for (std::size_t r = 0; r < kRows; ++r) EXPECT_EQ(rows[r], expected.rows[r]) << name << " row " << r;
  EXPECT_EQ(cursor_of(model), expected.cursor) << name;
}

TEST_P(RecordedProgramsTest, UnevenPiecesGiveTheSameScreen) {
  const std::string name = GetParam();
  const std::string output = read_file(testdata(name + ".out"));
  auto whole = TerminalModel::with_scrollback(kCols, kRows, 1000);
  whole.advance(output);

  auto pieces = TerminalModel::with_scrollback(kCols, kRows, 1000);
  const std::size_t sizes[] = {1, 2, 3, 5, 8, 13, 21, 34, 55, 89, 144, 233, 377, 610, 7, 4, 1};
  std::size_t at = 0;
  for (std::size_t k = 0; at < output.size(); ++k) {
    const std::size_t take = sizes[k % std::size(sizes)];
    pieces.advance(std::string_view(output).substr(at, take));
    at += take;
  }
  EXPECT_EQ(pieces.screen_text(), whole.screen_text()) << name;
  EXPECT_EQ(shown_rows(pieces), shown_rows(whole)) << name;
  EXPECT_EQ(cursor_of(pieces), cursor_of(whole)) << name;
  EXPECT_EQ(pieces.modes(), whole.modes()) << name;
}

INSTANTIATE_TEST_SUITE_P(Programs, RecordedProgramsTest,
                         ::testing::Values("vim", "less", "top", "ls", "git_log", "curses", "shell_prompt"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
}  // namespace term
