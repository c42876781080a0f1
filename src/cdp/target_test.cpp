#include <gtest/gtest.h>

#include <string>

#include "cdp/page_scripts.h"
#include "cdp/target.h"
#include "platform/json/tree.h"

namespace cdp {
namespace {

using namespace std::string_literals;

struct TargetCase {
  Target target;
  std::string finder;
  std::string missing;
};

const TargetCase kTargets[] = {
    {{Target::Ref{"e3"}},
     R"(((window.__korvale && window.__korvale.refs.get("e3")) || null))",
     "@e3: the ref is stale (the page changed); take a new snapshot"},
    {{Target::Css{"#out"}}, R"(document.querySelector("#out"))", "#out"},
    {{Target::Css{R"(a[href="x\y"])"}}, R"(document.querySelector("a[href=\"x\\y\"]"))", R"(a[href="x\y"])"},
    {{Target::Point{100.0, 100.5}}, "document.elementFromPoint(100, 100.5)", "100,100.5"},
    {{Target::Point{0.1, -3}}, "document.elementFromPoint(0.1, -3)", "0.1,-3"},
    // Never an exponent: the point reads the same in the page and in the error.
    {{Target::Point{1e21, 1e-7}},
     "document.elementFromPoint(1000000000000000000000, 0.0000001)",
     "1000000000000000000000,0.0000001"},
    // A point that is not a number finds nothing rather than throwing.
    {{Target::Point{std::nan(""), 5}}, "null", "NaN,5"},
};

TEST(Target, FinderAndMissingText) {
  for (const TargetCase& c : kTargets) {
    EXPECT_EQ(finder(c.target), c.finder);
    EXPECT_EQ(missing(c.target), c.missing);
  }
}

// Texts that would end or escape a pasted literal. Each must reach the page
// as one string literal holding exactly the text (broken UTF-8 as U+FFFD).
struct Hostile {
  std::string text;
  std::string reads_as;
};

const Hostile kHostile[] = {
    {R"("); window.pwned = 1; (")", R"("); window.pwned = 1; (")"},
    {"')); window.pwned = 1; (('", "')); window.pwned = 1; (('"},
    {"\\\"", "\\\""},
    {"line\nbreak\r\ttab", "line\nbreak\r\ttab"},
    {"</script><script>x()</script>", "</script><script>x()</script>"},
    {"\xE2\x80\xA8 and \xE2\x80\xA9", "\xE2\x80\xA8 and \xE2\x80\xA9"},
    {"nul\0byte"s, "nul\0byte"s},
    {"broken \xFF byte", "broken \xEF\xBF\xBD byte"},
    {"${`template`}", "${`template`}"},
};

TEST(Target, HostileTextsEnterScriptsAsOneLiteral) {
  for (const Hostile& h : kHostile) {
    const std::string literal = scripts::js_string(h.text);
    auto read = json::parse_tree(literal);
    ASSERT_TRUE(read) << literal;
    ASSERT_TRUE(read->is_string()) << literal;
    EXPECT_EQ(read->get<std::string>(), h.reads_as);
    // The separators that end a literal in older engines never appear raw.
    EXPECT_EQ(literal.find("\xE2\x80\xA8"), std::string::npos);
    EXPECT_EQ(literal.find("\xE2\x80\xA9"), std::string::npos);
    EXPECT_EQ(literal.find('\n'), std::string::npos);

    const std::string css = finder(Target{Target::Css{h.text}});
    EXPECT_EQ(css, "document.querySelector(" + literal + ")");
    const std::string ref = finder(Target{Target::Ref{h.text}});
    EXPECT_EQ(ref, "((window.__korvale && window.__korvale.refs.get(" + literal + ")) || null)");
    const std::string chooser = scripts::choose_option(h.text);
    EXPECT_NE(chooser.find("const wanted = " + literal + ";"), std::string::npos);
  }
}

}  // namespace
}  // namespace cdp
