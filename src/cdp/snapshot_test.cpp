/*
 * Drives a real page through the fixture to check the snapshot text and the life of the refs it
 * hands out. The tests open a page, take a snapshot where refs are needed, then act on targets and
 * compare either the result or the error. Refs live in the page's own window, so the order of
 * open() and snapshot() decides which of them resolve. The expected texts are compared whole in
 * the table test, so a change to the snapshot format shows up there first.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "cdp/page.h"
#include "cdp/testing/page_fixture.h"

namespace cdp {
namespace {

using SnapshotTest = testing::PageFixture;

// Replaces every "{url}" with the page's address and "{other}" with the
// same server under another host name (another site for the browser).
std::string filled(std::string text, const std::string& url, const std::string& other) {
  // The search goes on behind the inserted value, so a value that contains its own mark cannot
  // loop for ever. With an empty value the mark is simply cut out, and the text still shrinks at
  // each step.
  for (auto [mark, value] : {std::pair{std::string("{url}"), url}, std::pair{std::string("{other}"), other}}) {
    for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + value.size())) {
      text.replace(at, mark.size(), value);
    }
  }
  return text;
}

// One page and the exact snapshot it must give. Both texts may hold the marks that filled()
// replaces, since the server's address is known only at run time.
struct SnapshotCase {
  const char* what;
  std::string path;
  std::string html;      // empty: one of the fixed test pages
  std::string snapshot;  // the whole text
};

// The first line is the title and the address, and its newline stays even when nothing follows,
// while the last listed line has none. Headings and frames take no ref number, so the numbers
// count interactive elements alone, across shadow roots and readable frames. Zero size,
// display:none and visibility:hidden drop a button, but opacity:0 does not. The long button name
// in the roles case is cut at 80 characters, counted after its whitespace is collapsed and before
// quotes and backslashes are escaped.
const SnapshotCase kSnapshots[] = {
    {"the fixed hello page", "/hello", "",
     "Hello \u2014 {url}\n"
     "- heading \"Hi\"\n"
     "- button \"Go\" [@e1]\n"
     "- textbox \"\" [@e2]"},
    {"a page with nothing to list", "/plain", "<!doctype html><title>Plain</title><p>only text</p>",
     "Plain \u2014 {url}\n"},
    {"hidden things get no line and no ref number", "/hidden",
     "<!doctype html><title>Hidden</title><input type=hidden value=h>"
     "<button style='width:0;height:0;padding:0;border:0'>zero</button><button style='display:none'>none</button>"
     "<div style='visibility:hidden'><button style='visibility:visible'>shown</button><button>hid</button></div>"
     "<button style='opacity:0'>clear</button>",
     "Hidden \u2014 {url}\n"
     "- button \"shown\" [@e1]\n"
     "- button \"clear\" [@e2]"},
    {"roles, names and states", "/rich",
     "<!doctype html><title>Rich \"page\"</title>"
     "<div role=heading>Role heading</div><div role=tab>Tab one</div>"
     "<button>  a  \"quoted\" \\ name\nover lines, far longer than eighty characters, with more words past the "
     "cut</button>"
     "<label><input type=checkbox checked disabled> Both</label>"
     "<select aria-label=Colour><option>Red</option><option selected>Green</option></select>"
     "<input value=typed placeholder=Place><input type=password value=s3cret placeholder=Pass>"
     "<textarea aria-labelledby='note other'>area text</textarea><p id=note>Note</p>"
     "<div contenteditable>edit me</div><span onclick='x()'>clicky</span><a href=/x>Link</a><a>no link</a>"
     "<input type=range value=30 title=Level><input type=submit value=Send>",
     "Rich \"page\" \u2014 {url}\n"
     "- heading \"Role heading\"\n"
     "- tab \"Tab one\" [@e1]\n"
     "- button \"a \\\"quoted\\\" \\\\ name over lines, far longer than eighty characters, with more words\" [@e2]\n"
     "- checkbox \"Both\" (checked) (disabled) [@e3]\n"
     "- combobox \"Colour\" value=\"Green\" [@e4]\n"
     "- textbox \"Place\" value=\"typed\" [@e5]\n"
     "- textbox \"Pass\" [@e6]\n"
     "- textbox \"Note\" value=\"area text\" [@e7]\n"
     "- textbox \"\" value=\"edit me\" [@e8]\n"
     "- button \"clicky\" [@e9]\n"
     "- link \"Link\" [@e10]\n"
     "- slider \"Level\" value=\"30\" [@e11]\n"
     "- button \"Send\" [@e12]"},
    {"an open shadow root is listed right after its host", "/shadow",
     "<!doctype html><title>Shadow</title><div id=host><button>Light</button></div><button>After</button>"
     "<script>document.getElementById('host').attachShadow({mode:'open'}).innerHTML="
     "'<button>Inside</button><slot></slot>';</script>",
     "Shadow \u2014 {url}\n"
     "- button \"Inside\" [@e1]\n"
     "- button \"Light\" [@e2]\n"
     "- button \"After\" [@e3]"},
    {"a frame of the same site is walked, another site's is not", "/frames",
     "<!doctype html><title>Frames</title><iframe src=/form></iframe>"
     "<iframe title=Away src='{other}/form'></iframe><button>Last</button>",
     "Frames \u2014 {url}\n"
     "- frame \"/form\"\n"
     "  - textbox \"Name\" [@e1]\n"
     "  - textbox \"Secret\" [@e2]\n"
     "  - button \"Copy\" [@e3]\n"
     "- frame \"Away\" (another site; not readable here)\n"
     "- button \"Last\" [@e4]"},
};

TEST_F(SnapshotTest, ListsHeadingsAndInteractiveElements) {
  std::string other = pages_.url("");
  other.replace(other.find("127.0.0.1"), 9, "localhost");
  for (const SnapshotCase& c : kSnapshots) {
    SCOPED_TRACE(c.what);
    // The fixed pages are already served, so just the cases with their own markup are added. None
    // of that markup uses {url}, hence the empty value.
    if (!c.html.empty()) pages_.add(c.path, filled(c.html, "", other));
    ASSERT_TRUE(open(c.path));
    auto text = page().snapshot();
    ASSERT_TRUE(text) << text.error().display();
    EXPECT_EQ(*text, filled(c.snapshot, pages_.url(c.path), other));
  }
}

TEST_F(SnapshotTest, PasswordValuesNeverShow) {
  ASSERT_TRUE(open("/hello"));
  auto hello = page().snapshot();
  ASSERT_TRUE(hello) << hello.error().display();
  EXPECT_EQ(hello->find("s3"), std::string::npos) << *hello;

  // A typed password as well as one from the page's markup.
  ASSERT_TRUE(open("/form"));
  ASSERT_TRUE(page().fill(Target{Target::Css{"#secret"}}, "hunter2"));
  // Reading the field back proves that the password was really typed; otherwise its absence from
  // the snapshot below would prove nothing.
  EXPECT_EQ(page().text(Target{Target::Css{"#secret"}}), "hunter2");
  auto form = page().snapshot();
  ASSERT_TRUE(form) << form.error().display();
  EXPECT_EQ(form->find("hunter2"), std::string::npos) << *form;
  // The field itself must still be listed, so the value is missing because it was held back and
  // not because the whole line was dropped.
  EXPECT_NE(form->find("- textbox \"Secret\" [@e2]"), std::string::npos) << *form;
}

// Every way of naming an element that finds nothing gives the one
// missing-element error, whatever the operation.
TEST_F(SnapshotTest, MissingElementsAreRefusedByEveryOperation) {
  // The snapshot gives e1 a meaning in the first document. No snapshot may be taken of /form
  // before the operations run, because e1 would then name its first field and no longer be stale.
  ASSERT_TRUE(open("/hello"));
  ASSERT_TRUE(page().snapshot());
  ASSERT_TRUE(open("/form"));  // the refs of /hello are gone with its document

  const Target stale{Target::Ref{"e1"}};
  const Target unknown{Target::Css{"#nothing"}};
  const Target outside{Target::Point{-5, -5}};
  using Operation = std::function<CdpError(Page&, const Target&)>;
  // The operations return results of different types, so this is a generic lambda that reduces
  // each to its error. A success becomes a default CdpError, which the comparison of the display
  // text is there to catch.
  const auto error_of = [](auto result) { return result ? CdpError{} : result.error(); };
  const std::pair<const char*, Operation> operations[] = {
      {"click", [&](Page& p, const Target& t) { return error_of(p.click(t)); }},
      {"hover", [&](Page& p, const Target& t) { return error_of(p.hover(t)); }},
      {"focus", [&](Page& p, const Target& t) { return error_of(p.focus(t)); }},
      {"text", [&](Page& p, const Target& t) { return error_of(p.text(t)); }},
      {"checked", [&](Page& p, const Target& t) { return error_of(p.checked(t)); }},
      {"check", [&](Page& p, const Target& t) { return error_of(p.check(t, true)); }},
      {"fill", [&](Page& p, const Target& t) { return error_of(p.fill(t, "x")); }},
      {"clear", [&](Page& p, const Target& t) { return error_of(p.clear(t)); }},
      {"select", [&](Page& p, const Target& t) { return error_of(p.select(t, "Red")); }},
      {"scroll", [&](Page& p, const Target& t) { return error_of(p.scroll(t, 0, 10)); }},
  };
  // Behind the common opening words stands what missing() returns for the target: the stale advice
  // for a ref, the bare selector for CSS.
  const std::pair<Target, std::string> targets[] = {
      {stale, "no element matches @e1: the ref is stale (the page changed); take a new snapshot"},
      {unknown, "no element matches #nothing"},
  };
  // Ten operations on two targets make twenty combinations, and the trace names the one that
  // failed.
  for (const auto& [name, operation] : operations) {
    for (const auto& [target, text] : targets) {
      SCOPED_TRACE(std::string(name) + " of " + text);
      const CdpError error = operation(page(), target);
      EXPECT_EQ(error.kind, CdpError::Kind::NoElement);
      EXPECT_EQ(error.display(), text);
    }
  }
  // A point finds whatever is there, so only what reads elements is asked
  // about one outside the page; a click there sends its events regardless.
  const CdpError at_point = error_of(page().text(outside));
  EXPECT_EQ(at_point.kind, CdpError::Kind::NoElement);
  EXPECT_EQ(at_point.display(), "no element matches -5,-5");
}

TEST_F(SnapshotTest, RefsResolveUntilTheNextSnapshot) {
  ASSERT_TRUE(open("/form"));
  ASSERT_TRUE(page().snapshot());
  // Comparing a result with a plain value holds only when the result is a success, so an error
  // fails here too. On /form e1 and e2 are the two text fields, which makes the button e3.
  EXPECT_EQ(page().text(Target{Target::Ref{"e3"}}), "Copy");
  pages_.add("/two", "<!doctype html><title>Two</title><button>Only</button>");
  ASSERT_TRUE(open("/two"));
  ASSERT_TRUE(page().snapshot());
  EXPECT_EQ(page().text(Target{Target::Ref{"e1"}}), "Only");
  // Numbering starts again with each snapshot: e3 is not in this one.
  EXPECT_EQ(page().text(Target{Target::Ref{"e3"}}).error().kind, CdpError::Kind::NoElement);
  // An element removed from its document is gone too.
  ASSERT_EQ(value_of("document.querySelector('button').remove()"), "");
  // The ref table still holds the removed button, so the finder does return it; the isConnected
  // check in on_element is what refuses it.
  EXPECT_EQ(page().text(Target{Target::Ref{"e1"}}).error().kind, CdpError::Kind::NoElement);
}

// Shadow content is reached by ref only: a selector searches the top-level
// document.
TEST_F(SnapshotTest, ShadowContentIsReachedByRef) {
  // The handler runs in the top-level document, so it can write to #out although its button sits
  // in the shadow root. That gives the test a result it can read from outside.
  pages_.add("/shadow-click",
             "<!doctype html><title>Shadow</title><div id=host></div><div id=out></div>"
             "<script>document.getElementById('host').attachShadow({mode:'open'}).innerHTML="
             "\"<button onclick=\\\"document.getElementById('out').textContent='pressed'\\\">"
             "Inside</button>\";</script>");
  ASSERT_TRUE(open("/shadow-click"));
  auto text = page().snapshot();
  ASSERT_TRUE(text) << text.error().display();
  ASSERT_NE(text->find("- button \"Inside\" [@e1]"), std::string::npos) << *text;
  // The snapshot above has to come first, since it is what stores the shadow button under e1.
  ASSERT_TRUE(page().click(Target{Target::Ref{"e1"}}));
  EXPECT_EQ(page().text(Target{Target::Css{"#out"}}), "pressed");
  // querySelector does not look into shadow roots, and this page has no other button.
  EXPECT_EQ(page().text(Target{Target::Css{"button"}}).error().kind, CdpError::Kind::NoElement);
}

// Texts from agents cannot run code in the page, whichever way they enter.
TEST_F(SnapshotTest, HostileTextsStayText) {
  ASSERT_TRUE(open("/controls"));
  // The first half would close a double-quoted literal and its call, the second half a
  // single-quoted one, so pasting it into either kind of quotes would run the assignment.
  const std::string hostile = "\"); window.pwned = 1; (\"') ; window.pwned = 1; ('";
  // The kind matters here: a literal broken by the text would give a script error without the
  // marker, not NoElement.
  EXPECT_EQ(page().text(Target{Target::Ref{hostile}}).error().kind, CdpError::Kind::NoElement);
  const auto selected = page().select(Target{Target::Css{"#colour"}}, hostile);
  ASSERT_FALSE(selected);
  EXPECT_EQ(selected.error().display(), "no option \"" + hostile + "\"");
  // Not a selector at all: the page's own refusal, still not run.
  EXPECT_FALSE(page().text(Target{Target::Css{hostile}}));
  // All the attempts ran in this one document, so a single assignment that got through would still
  // show, as "number".
  EXPECT_EQ(value_of("typeof window.pwned"), "undefined");
}

}  // namespace
}  // namespace cdp
