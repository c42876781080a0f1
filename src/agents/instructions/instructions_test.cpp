/*
 * Checks the composed instruction text and the TOML quoting. Composition is tested through
 * landmarks such as headings and opening sentences, so most of the wording can change freely.
 * Quoting is tested twice: against exact escapes, and by letting toml++ read the result back.
 */
#include <gtest/gtest.h>

#include <toml++/toml.h>

#include "agents/instructions/compose.h"
#include "agents/instructions/toml_quote.h"

namespace agents::instructions {
namespace {

TEST(Compose, SectionsInFixedOrderJoinedByOneBlankLine) {
  EXPECT_EQ(compose(false, false, std::nullopt), "");
  const roles::ResolvedRole role{"Tester", "Test everything.", {}};
  EXPECT_EQ(compose(false, false, role), "# Role: Tester\n\nTest everything.");
  EXPECT_EQ(compose(false, false, roles::ResolvedRole{"Empty", "", {}}), "# Role: Empty\n\n");

  const std::string all = compose(true, true, role);
  const size_t canvas = all.find("# Korvale canvas\n\nYou run in a terminal on a Korvale canvas.");
  // The leading "\n\n" is part of the search, so a hit also proves the separator.
  const size_t orchestrator = all.find("\n\n# ORCHESTRATOR\n\nYou coordinate this Korvale canvas.");
  const size_t tail = all.find("\n\n# Role: Tester\n\nTest everything.");
  EXPECT_EQ(canvas, 0u);
  ASSERT_NE(orchestrator, std::string::npos);
  EXPECT_NE(all.find("- `korvale help` lists every command.\n\n# ORCHESTRATOR"), std::string::npos);
  // npos is the largest size_t, so without this stop a missing role section would still pass the
  // order check below.
  ASSERT_NE(tail, std::string::npos);
  EXPECT_LT(orchestrator, tail);
  EXPECT_TRUE(all.ends_with("Test everything."));
}

TEST(TomlQuote, EscapesInTheirPlaces) {
  EXPECT_EQ(toml_quote(""), "\"\"");
  EXPECT_EQ(toml_quote("a\nb\tc\"d"), R"("a\nb\tc\"d")");
  EXPECT_EQ(toml_quote("\x1b[0m"), R"("\u001B[0m")");
  EXPECT_EQ(toml_quote("\x7f"), R"("\u007F")");
  EXPECT_EQ(toml_quote("caf\xC3\xA9"), "\"caf\xC3\xA9\"");
}

// What a TOML reader makes of the quoted text is the text itself.
TEST(TomlQuote, ReadsBackAsTheSameText) {
  // The explicit length 10 keeps the NUL and the text after it, which a plain literal would cut
  // off. "\xC2\x80" and "\xC2\x9F" are U+0080 and U+009F, both ends of the upper control range
  // that gets escaped.
  const std::string cases[] = {
      "",
      "plain",
      "say \"hi\"",
      R"(C:\path\to\file)",
      "\\\"",
      "line one\nline two\r\n",
      "tab\there",
      std::string("nul\0inside", 10),
      "\x01\x02\x1f\x7f",
      "\xC2\x80\xC2\x9F",
      "gr\xC3\xBC\xC3\x9F \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80",
      "'''\"\"\"",
      "# not a comment",
      "end with backslash\\",
  };
  for (const std::string& text : cases) {
    const std::string doc = "v = " + toml_quote(text);
    toml::table table;
    // Catching the error ties it to its document and lets the remaining cases run.
    try {
      table = toml::parse(doc);
    } catch (const toml::parse_error& e) {
      ADD_FAILURE() << doc << ": " << e.description();
      continue;
    }
    EXPECT_EQ(table["v"].value<std::string>(), text) << doc;
  }
}

TEST(QuotedList, FixedThenFurtherEachQuoted) {
  const std::string_view fixed[] = {"a", "b\"c"};
  const std::vector<std::string> further = {"d\\e"};
  const std::string list = quoted_list(fixed, further);
  EXPECT_EQ(list, R"(["a", "b\"c", "d\\e"])");
  // Parsing the list shows that the escaped quotation mark in the second item does not end it
  // early.
  toml::table table = toml::parse("v = " + list);
  ASSERT_TRUE(table["v"].is_array());
  EXPECT_EQ(table["v"][2].value<std::string>(), "d\\e");
  EXPECT_EQ(quoted_list({}, {}), "[]");
}

}  // namespace
}  // namespace agents::instructions
