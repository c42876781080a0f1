#pragma once

// Helpers shared by this folder's tests.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "bridge_wire/value.h"
#include "platform/json/json.h"

namespace bridge_wire::testing {

// The reader's bare message for a text that must not read as a T.
template <typename T>
std::string read_error(std::string_view text) {
  auto value = json::read<T>(text);
  if (value) return "(read)";
  return value.error().message;
}

// Reads `text`, which must be in the writer's own form, and checks that
// the compact writer, the pretty writer and the value writer give it back.
template <typename T>
T expect_round_trip(std::string_view text) {
  auto value = json::read<T>(text);
  EXPECT_TRUE(value) << text << ": " << (value ? "" : value.error().text());
  if (!value) return T{};
  EXPECT_EQ(json::write(*value), text);
  EXPECT_EQ(json::write(to_value(*value)), text) << "the value form keeps the member order";
  const std::string pretty = json::write_pretty(*value);
  auto again = json::read<T>(pretty);
  EXPECT_TRUE(again && *again == *value) << pretty;
  if (again) {
    EXPECT_EQ(json::write_pretty(*again), pretty);
  }
  return *value;
}

// One text to read: what it writes back as when it reads, or the reader's
// message when it must not.
struct ReadCase {
  std::string text;
  std::string result;
  bool ok;
};

enum class Match {
  Exact,
  Prefix
};

template <typename T, size_t N>
void expect_reads(const ReadCase (&cases)[N], Match match = Match::Exact) {
  for (const auto& c : cases) {
    auto r = json::read<T>(c.text);
    if (c.ok) {
      ASSERT_TRUE(r) << c.text << ": " << r.error().text();
      EXPECT_EQ(json::write(*r), c.result) << c.text;
    } else if (match == Match::Prefix) {
      ASSERT_FALSE(r) << c.text;
      EXPECT_TRUE(r.error().message.starts_with(c.result)) << c.text << "\n  got: " << r.error().message;
    } else {
      ASSERT_FALSE(r) << c.text;
      EXPECT_EQ(r.error().message, c.result) << c.text;
    }
  }
}

}  // namespace bridge_wire::testing
