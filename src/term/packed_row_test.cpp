/*
 * Checks that PackedRow gives back the cells it was given. A shared helper packs a row, reads it
 * cell by cell, then unpacks it and checks the size. The rows vary in looks and character widths,
 * because pack chooses its layout from these. Two further tests pack several lines in turn, to
 * cover what one call could leave behind for the next.
 */
#include "term/packed_row.h"

#include <gtest/gtest.h>

namespace term {
namespace {

Cell cell(char32_t ch, Color fg = color::kDefault, Color bg = color::kDefault, std::uint16_t flags = 0,
          std::uint16_t link = 0) {
  return Cell{ch, fg, bg, flags, link};
}

bool same(const Cell& a, const Cell& b) {
  return a.ch == b.ch && a.fg == b.fg && a.bg == b.bg && a.flags == b.flags && a.link == b.link;
}

void expect_round_trip(const Row& row, const char* name) {
  PackedRow packed;
  packed.pack(row, row.cells.size());
  // ASSERT leaves the helper at once, as the checks below rely on the length being right.
  ASSERT_EQ(packed.length(), static_cast<int>(row.cells.size())) << name;
  EXPECT_EQ(packed.wrapped(), row.wrapped) << name;
  EXPECT_EQ(packed.has_wide(), row.has_wide) << name;
  for (std::size_t i = 0; i < row.cells.size(); ++i)
    EXPECT_TRUE(same(packed.cell(static_cast<int>(i)), row.cells[i])) << name << " cell " << i;
  // One past the end must read as a default cell, not as stored bytes.
  EXPECT_TRUE(same(packed.cell(static_cast<int>(row.cells.size())), Cell{})) << name;
  Row back;
  // Ten columns pad the shorter rows, such as four cells to ten, while a row of 300 keeps its
  // size.
  packed.unpack(back, 10);
  EXPECT_EQ(back.cells.size(), std::max<std::size_t>(row.cells.size(), 10)) << name;
  EXPECT_EQ(back.used, static_cast<int>(row.cells.size())) << name;
}

TEST(PackedRowTest, RoundTrips) {
  Row ascii;
  for (char c : std::string("plain text")) ascii.cells.push_back(cell(static_cast<char32_t>(c)));
  expect_round_trip(ascii, "ascii");

  Row styled;
  styled.wrapped = true;
  // The first and last cells differ in foreground, so pack skips its single-look pass and goes run
  // by run, storing four looks.
  styled.cells = {cell(U'a', color::indexed(1)), cell(U'b', color::rgb(1, 2, 3), color::indexed(200)),
                  cell(U'c', color::indexed(1), color::kDefault, cell_flag::kBold, 7), cell(0)};
  expect_round_trip(styled, "styled");

  Row wide;
  wide.has_wide = true;
  wide.cells = {cell(U'\u4e2d', 0, 0, cell_flag::kWide), cell(0, 0, 0, cell_flag::kWideSpacer), cell(U'\u00e9')};
  expect_round_trip(wide, "two-byte characters");

  Row accents;
  for (int i = 0; i < 5; ++i) accents.cells.push_back(cell(U'\u00e9', color::indexed(2)));
  expect_round_trip(accents, "one look, characters beyond one byte");

  Row emoji_only;
  // Both cells share a look, so the single pass accepts the line; the emoji then raises the width
  // to four bytes and the characters are written again.
  emoji_only.cells = {cell(U'\U0001F600'), cell(U'a')};
  expect_round_trip(emoji_only, "one look, four-byte characters");

  Row astral;
  astral.cells = {cell(U'\U0001F600', 0, 0, cell_flag::kWide), cell(0, 0, 0, cell_flag::kWideSpacer)};
  expect_round_trip(astral, "four-byte characters");

  Row many;
  for (int i = 0; i < 300; ++i) many.cells.push_back(cell(U'x', color::rgb(static_cast<std::uint8_t>(i), 0, 1)));
  expect_round_trip(many, "more looks than one byte can index");

  // With no cells, pack still stores one default look, and cell(0) is already past the end.
  expect_round_trip(Row{}, "empty");
}

TEST(PackedRowTest, LinesAfterOneOfTooManyLooksPackAlike) {
  // The table that finds looks seen before is shared between lines; a line
  // that gives up on it must leave nothing behind for the next.
  Row many;
  for (int i = 0; i < 300; ++i) many.cells.push_back(cell(U'x', color::rgb(static_cast<std::uint8_t>(i), 0, 1)));
  Row words;
  for (int i = 0; i < 40; ++i) {
    // Neighbours never share a look, so every run is one cell long. The even cells take
    // foregrounds that also occur in the first row, so a slot left filled by that row could be met
    // here.
    const Color fg = i % 2 == 0 ? color::rgb(static_cast<std::uint8_t>(i), 0, 1) : color::kDefault;
    words.cells.push_back(
        cell(static_cast<char32_t>('a' + i % 26), fg, color::kDefault, i % 3 == 0 ? cell_flag::kBold : 0));
  }
  PackedRow packed;
  // The result is not read: the call matters for the lookup table, which belongs to the thread and
  // not to one PackedRow.
  packed.pack(many, many.cells.size());
  expect_round_trip(words, "after too many looks");
  expect_round_trip(many, "too many looks again");
  expect_round_trip(words, "words again");
}

TEST(PackedRowTest, KeepsOnlyTheGivenLength) {
  Row row;
  row.cells = {cell(U'a'), cell(U'b'), cell(U'c')};
  PackedRow packed;
  packed.pack(row, 2);
  EXPECT_EQ(packed.length(), 2);
  EXPECT_TRUE(same(packed.cell(2), Cell{}));
  // Packing again reuses the storage for a different line.
  Row other;
  other.cells = {cell(U'\u4e2d', color::indexed(3))};
  // Length, look and character width all change, from two one-byte characters (16 bytes stored) to
  // a single two-byte one (15), so a value kept from the first line would spoil the read.
  packed.pack(other, 1);
  EXPECT_TRUE(same(packed.cell(0), other.cells[0]));
}

}  // namespace
}  // namespace term
