/*
 * Pins down what the guide's Markdown converter gives for small pages. Whole output strings are
 * compared, so a changed space or newline in the HTML fails a test as surely as a wrong tag. The
 * same walk is then run with a Terms to check what it collects and in what order. The last test
 * covers the file wrapped around a body, with its title, and the anchor rule.
 */
#include "manual/markdown.h"

#include <gtest/gtest.h>

namespace manual {
namespace {

TEST(ManualMarkdown, BlocksAndInlineTextBecomeHtml) {
  struct Case {
    std::string markdown;
    std::string html;
  };
  // Several inputs are near misses: `<b>`, an unclosed `<kbd>`, a lone `*` and `[x]` without a
  // target must all come out as text. A blank line between items keeps one list going, while an
  // unindented line straight after an item ends it. The escaped bar in the table stays inside its
  // cell, even within code.
  const std::vector<Case> cases = {
      {"# Keys & the canvas\n", "<h1 id=\"keys--the-canvas\">Keys &amp; the canvas</h1>\n"},
      {"one\ntwo\n\nthree\n", "<p>one two</p>\n<p>three</p>\n"},
      {"Press <kbd>Shift+Escape</kbd> to <b>leave</b>.",
       "<p>Press <kbd>Shift+Escape</kbd> to &lt;b&gt;leave&lt;/b&gt;.</p>\n"},
      {"**Open the user manual** and *then* `a<b`",
       "<p><strong>Open the user manual</strong> and <em>then</em> "
       "<code>a&lt;b</code></p>\n"},
      {"`` `x` `` \\*not\\*", "<p><code>`x`</code> *not*</p>\n"},
      {"See [keys](keys.md#canvas), [web](https://example.org/a.md) and [top](#top).",
       "<p>See <a href=\"keys.html#canvas\">keys</a>, <a href=\"https://example.org/a.md\">web</a> and "
       "<a href=\"#top\">top</a>.</p>\n"},
      {"- a\n  still a\n- b\n\n- c\n", "<ul>\n<li>a still a</li>\n<li>b</li>\n<li>c</li>\n</ul>\n"},
      {"1. first\n2. second\ntext\n", "<ol>\n<li>first</li>\n<li>second</li>\n</ol>\n<p>text</p>\n"},
      {"| Key | Does |\n|---|:-:|\n| `a\\|b` | **x** |\n",
       "<table>\n<thead><tr><th>Key</th><th>Does</th></tr></thead>\n<tbody>\n"
       "<tr><td><code>a|b</code></td><td><strong>x</strong></td></tr>\n</tbody>\n</table>\n"},
      {"```sh\nkorvale ask B \"<fix>\"\n```\n", "<pre><code>korvale ask B &quot;&lt;fix&gt;&quot;\n</code></pre>\n"},
      {"> a note\n> goes on\n", "<blockquote><p>a note goes on</p></blockquote>\n"},
      {"<!-- made by a tool -->\ntext\n", "<p>text</p>\n"},
      {"a * b and [x] and <kbd>K", "<p>a * b and [x] and &lt;kbd&gt;K</p>\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(to_html(c.markdown), c.html) << c.markdown;
}

TEST(ManualMarkdown, NamesTheKeysBoldTextsCommandsAndLinksItShows) {
  Terms terms;
  // Mixes names to collect with decoys: `git log` and `ls` are code but not korvale commands, and
  // the last `<kbd>` stands inside code, so it is no key.
  to_html(
      "# Using it\n"
      "Press <kbd>Ctrl+K</kbd>, then **Settings…** or **2 \\* 3**; `korvale ask B hi` and `git log`.\n"
      "| Key | Does |\n|---|---|\n| <kbd>N</kbd> | **New note here** |\n"
      "```\n$ korvale next\nls\n```\n"
      "[Keys](keys.md) `<kbd>X</kbd>`\n",
      &terms);
  EXPECT_EQ(terms.keys, (std::vector<std::string>{"Ctrl+K", "N"}));
  // Bold text is collected as the reader sees it, so `2 \* 3` arrives without its backslash.
  EXPECT_EQ(terms.bold, (std::vector<std::string>{"Settings…", "2 * 3", "New note here"}));
  // The `$ ` prompt in the block is not part of the command.
  EXPECT_EQ(terms.commands, (std::vector<std::string>{"korvale ask B hi", "korvale next"}));
  EXPECT_EQ(terms.links, (std::vector<std::string>{"keys.md"}));
}

TEST(ManualMarkdown, APageIsTitledByItsFirstHeadingAndLinksBackToTheIndex) {
  // The heading comes after a paragraph, so the title cannot simply be taken from the first line.
  const std::string html = page("Intro\n\n# The `korvale` tool & you\n\ntext\n");
  EXPECT_NE(html.find("<title>The korvale tool &amp; you \u00b7 Korvale</title>"), std::string::npos) << html;
  EXPECT_NE(html.find("<a href=\"index.html\">"), std::string::npos);
  EXPECT_NE(html.find("<meta charset=\"utf-8\">"), std::string::npos);
  EXPECT_EQ(title("no heading\n## second level\n"), "");
  EXPECT_EQ(anchor("Layers and drafts: `korvale`"), "layers-and-drafts-korvale");
}

}  // namespace
}  // namespace manual
