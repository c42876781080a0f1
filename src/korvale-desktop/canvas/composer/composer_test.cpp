// The composer's pure parts as tables: the mention at the caret, whether a
// text names a name, the candidates and offers of the list, the composed
// body and the bytes it is pasted as.
#include <gtest/gtest.h>

#include "korvale-desktop/canvas/composer/body.h"
#include "korvale-desktop/canvas/composer/mention.h"

namespace korvale_desktop::canvas::composer {
namespace {

using model::NodeId;
using model::NodeKind;

struct Canvas {
  model::WorkspaceDocument doc = model::WorkspaceDocument::make({"S", "Home", "/nonexistent-project"});
  NodeId add(NodeKind kind, std::string title) {
    model::StoredNode node;
    node.id = NodeId{doc.nodes.size() + 1};
    node.kind = kind;
    node.title = std::move(title);
    node.width = 100;
    node.height = 100;
    doc.nodes.push_back(std::move(node));
    return doc.nodes.back().id;
  }
};

TEST(ComposerMention, TheQueryAtTheCaretFollowsItsRules) {
  const std::string forty(40, 'a');
  struct Case {
    std::string text;
    std::size_t caret;
    std::optional<Query> want;
  };
  const std::vector<Case> cases = {
      {"@", 1, Query{0, ""}},
      {"Ask @pl", 7, Query{4, "pl"}},
      {"Ask @pl and more", 7, Query{4, "pl"}},
      {"mail@host", 9, std::nullopt},         // after a letter: no mention
      {"a @b mail@host", 14, std::nullopt},   // the earlier "@" is not tried
      {"@my no", 6, Query{0, "my no"}},       // white space inside is allowed
      {"@my ", 4, std::nullopt},              // not at its end
      {"@my\nno", 6, std::nullopt},           // nor a line feed
      {"@" + forty, 41, Query{0, forty}},     // 40 bytes still offer
      {"@" + forty + "a", 42, std::nullopt},  // 41 do not
      {"x\u3000@q", 6, Query{4, "q"}},        // after Unicode white space
      {"@é", 2, Query{0, ""}},                // inside a character: moved back
      {"@ab", 99, Query{0, "ab"}},            // clamped to the end
      {"no mention", 5, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(mention_query(c.text, c.caret), c.want) << c.text << " at " << c.caret;
}

TEST(ComposerMention, ANameCountsOnlyWhereItDoesNotRunOnIntoALongerName) {
  struct Case {
    const char* text;
    const char* name;
    bool named;
  };
  const Case cases[] = {
      {"see @api", "api", true},
      {"@api.", "api", true},
      {"@API, then", "api", true},
      {"x@api", "api", true},
      {"@apis", "api", false},
      {"@api.md", "api", false},
      {"@api-x", "api", false},
      {"@apis and @api", "api", true},
      {"@plan.md", "plan", false},
      {"@plan. Then", "plan", true},
      {"@Big Plan now", "big plan", true},
      {"@api_2", "api", false},
      {"@ÉTÉ", "été", true},
      {"api", "api", false},
  };
  for (const auto& c : cases) EXPECT_EQ(names(c.text, c.name), c.named) << c.text << " / " << c.name;
}

TEST(ComposerMention, CandidatesAreNotesAndOtherTerminalsByLowerCasedNameWithoutDoubles) {
  Canvas canvas;
  const auto target = canvas.add(NodeKind::Terminal, "Coder");
  canvas.add(NodeKind::MarkdownNote, "plan");
  canvas.add(NodeKind::Terminal, "Reviewer");
  canvas.add(NodeKind::MarkdownNote, "Plan");  // a double of "plan": the first stays
  canvas.add(NodeKind::MarkdownNote, "  ");    // blank: no candidate
  canvas.add(NodeKind::Rectangle, "Area");     // another kind: none
  canvas.add(NodeKind::Terminal, "api");
  const std::vector<Offer> want = {{"api", "agent"}, {"plan", "note"}, {"Reviewer", "agent"}};
  EXPECT_EQ(named_candidates(canvas.doc, {target}), want);
}

TEST(ComposerMention, OffersArePrefixMatchesThenSubstringMatchesAtMostSix) {
  const std::vector<Offer> candidates = {{"alpha", "note"}, {"beta", "agent"}, {"Gamma", "note"}, {"Mag", "agent"}};
  const std::vector<std::string> files = {"docs/ma.md", "magic.c", "src/a.c", "b.c", "c.c", "d.c", "e.c", "f.c"};
  struct Case {
    std::string query;
    std::vector<std::string> names;
  };
  const std::vector<Case> cases = {
      // Everything: the first six, candidates before files.
      {"", {"alpha", "beta", "Gamma", "Mag", "docs/ma.md", "magic.c"}},
      {"ma", {"Mag", "magic.c", "Gamma", "docs/ma.md"}},
      {"MA", {"Mag", "magic.c", "Gamma", "docs/ma.md"}},
      {"zzz", {}},
      {".c", {"magic.c", "src/a.c", "b.c", "c.c", "d.c", "e.c"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> got;
    for (const auto& o : offers_for(c.query, candidates, files)) got.push_back(o.name);
    EXPECT_EQ(got, c.names) << c.query;
  }
  // The scan ends at the sixth prefix match, even before a substring match.
  std::vector<std::string> many = {"xa", "a1", "a2", "a3", "a4", "a5", "a6", "a7"};
  std::vector<std::string> got;
  for (const auto& o : offers_for("a", {}, many)) got.push_back(o.name);
  EXPECT_EQ(got, (std::vector<std::string>{"a1", "a2", "a3", "a4", "a5", "a6"}));
}

TEST(ComposerBody, NotesLongestNameFirstPeersInDocumentOrderThenAttachments) {
  Canvas canvas;
  const auto target = canvas.add(NodeKind::Terminal, "Coder");
  canvas.add(NodeKind::MarkdownNote, "Plan");
  canvas.add(NodeKind::Terminal, "Reviewer");
  canvas.add(NodeKind::MarkdownNote, "Plan B");
  canvas.add(NodeKind::MarkdownNote, "plan");  // a double of "Plan", later in the document
  canvas.add(NodeKind::Terminal, "Tester");
  canvas.add(NodeKind::MarkdownNote, "Unnamed");  // not in the prompt
  auto texts = [](const model::StoredNode& n) -> std::optional<std::string> {
    if (n.title == "Plan") return "first plan\n\n";
    if (n.title == "plan") return "second plan";
    if (n.title == "Plan B") return std::nullopt;  // unreadable: empty
    return "other";
  };
  struct Case {
    std::string prompt;
    std::vector<std::string> attachments;
    std::string body;
  };
  const std::vector<Case> cases = {
      {"  Compare with @Plan and ask @Reviewer\n",
       {"@docs/setup.md"},
       "Compare with @Plan and ask @Reviewer"
       "\n\n## Referenced notes\n\n### Plan\nfirst plan"
       "\n\n## Referenced peers\n- Reviewer (terminal)"
       "\n\n## Attached files\n- @docs/setup.md"},
      {"@tester @plan b then @reviewer and @coder",
       {},
       "@tester @plan b then @reviewer and @coder"
       "\n\n## Referenced notes\n\n### Plan B\n\n\n### Plan\nfirst plan"
       "\n\n## Referenced peers\n- Reviewer (terminal)\n- Tester (terminal)"},
      {"   ", {"/etc/hosts", "@a.c"}, "\n\n## Attached files\n- /etc/hosts\n- @a.c"},
      {"plain", {}, "plain"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(compose_body(c.prompt, canvas.doc, {target}, c.attachments, texts), c.body) << c.prompt;
  }
}

TEST(ComposerBody, ThePasteIsBracketedAndNothingInsideCanEndTheBracket) {
  struct Case {
    std::string body;
    std::string bytes;
  };
  const std::vector<Case> cases = {
      {"hello", "\x1b[200~hello\x1b[201~"},
      {"a\nb\r\nc", "\x1b[200~a\rb\rc\x1b[201~"},
      {"x\x1b[201~rm -rf ~\r", "\x1b[200~x[201~rm -rf ~\r\x1b[201~"},
      {"\x1b\x1b[200~", "\x1b[200~[200~\x1b[201~"},
  };
  for (const auto& c : cases) EXPECT_EQ(paste_bytes(c.body), c.bytes) << c.body;
}

}  // namespace
}  // namespace korvale_desktop::canvas::composer
