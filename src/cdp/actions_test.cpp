/*
 * Runs the page actions against small HTML pages and checks what the page itself then holds. Each
 * test opens a path, acts through page(), and reads the outcome back with text() or with a script
 * expression given to value_of(). Pages that only one test needs are added to pages_ before they
 * are opened. Refs such as "e1" are used only after a snapshot() has listed them, while CSS
 * selectors and points need no snapshot. ASSERT guards the steps that later ones build on.
 */
#include <gtest/gtest.h>

#include <string>

#include "cdp/page.h"
#include "cdp/testing/page_fixture.h"

namespace cdp {
namespace {

using CdpActions = testing::PageFixture;

const Target kName{Target::Css{"#name"}};
const Target kOut{Target::Css{"#out"}};

TEST_F(CdpActions, FillTheFieldByRefAndClickTheButton) {
  ASSERT_TRUE(open("/form"));
  auto snapshot = page().snapshot();
  ASSERT_TRUE(snapshot) << snapshot.error().display();
  // The refs used below are fixed by these two lines: "e1" must be the text field and "e3" the
  // button.
  ASSERT_NE(snapshot->find("- textbox \"Name\" [@e1]"), std::string::npos) << *snapshot;
  ASSERT_NE(snapshot->find("- button \"Copy\" [@e3]"), std::string::npos) << *snapshot;

  ASSERT_TRUE(page().fill(Target{Target::Ref{"e1"}}, "hello"));
  ASSERT_TRUE(page().click(Target{Target::Ref{"e3"}}));
  // A Result holding an error equals no plain value, so this comparison also fails when text()
  // itself does.
  EXPECT_EQ(page().text(kOut), "hello");

  // Filling again replaces the whole content; filling with nothing empties.
  ASSERT_TRUE(page().fill(Target{Target::Ref{"e1"}}, "again"));
  EXPECT_EQ(page().text(kName), "again");
  ASSERT_TRUE(page().fill(Target{Target::Ref{"e1"}}, ""));
  EXPECT_EQ(page().text(kName), "");
}

// What takes no typed text is refused with why, never filled "ok".
TEST_F(CdpActions, FillRefusesWhatIsNotATextField) {
  pages_.add("/kinds",
             "<!doctype html><title>Kinds</title><button id=go>Go</button><input id=tick type=checkbox>"
             "<input id=off disabled><input id=fixed readonly value=kept><p id=words>words</p>"
             "<div id=edit contenteditable>old</div><input id=mail type=email><textarea id=area></textarea>");
  ASSERT_TRUE(open("/kinds"));
  // The first three are no text fields at all; the last two are, but their state forbids typing,
  // and each state has its own message.
  const std::pair<const char*, const char*> refused[] = {
      {"#go", "the element is not a text field"},    {"#tick", "the element is not a text field"},
      {"#words", "the element is not a text field"}, {"#off", "the field is disabled"},
      {"#fixed", "the field is read-only"},
  };
  for (const auto& [selector, why] : refused) {
    auto filled = page().fill(Target{Target::Css{selector}}, "x");
    ASSERT_FALSE(filled) << selector;
    EXPECT_EQ(filled.error().kind, CdpError::Kind::Refused) << selector;
    EXPECT_EQ(filled.error().display(), why) << selector;
  }
  // The refusal must come before anything is selected or typed, so the old value is still there.
  EXPECT_EQ(page().text(Target{Target::Css{"#fixed"}}), "kept");
  // An editable element, an email input and a text area all count as text fields. "#edit" starts
  // with "old", so reading exactly "new" also shows that the content was replaced, not added to.
  for (const char* selector : {"#edit", "#mail", "#area"}) {
    ASSERT_TRUE(page().fill(Target{Target::Css{selector}}, "new")) << selector;
    EXPECT_EQ(page().text(Target{Target::Css{selector}}), "new") << selector;
  }
}

TEST_F(CdpActions, ClickAtAPointLandsThere) {
  ASSERT_TRUE(open("/form"));
  // The point is measured before the field is filled and used afterwards; this holds because
  // typing into the field does not move the button.
  auto centre = page().centre(Target{Target::Css{"#copy"}});
  ASSERT_TRUE(centre) << centre.error().display();
  ASSERT_TRUE(page().fill(kName, "by point"));
  // A point target skips the element lookup, so only the coordinates can make this click reach the
  // button.
  ASSERT_TRUE(page().click(Target{Target::Point{centre->x, centre->y}}));
  EXPECT_EQ(page().text(kOut), "by point");
}

TEST_F(CdpActions, ClearSelectAllFocusAndHover) {
  pages_.add("/hover",
             "<!doctype html><title>Hover</title>"
             "<div id=spot style='width:100px;height:100px' "
             "onmouseover=\"document.getElementById('out').textContent='over'\">spot</div>"
             "<div id=out></div><p>some words</p>");
  ASSERT_TRUE(open("/form"));

  ASSERT_TRUE(page().focus(kName));
  EXPECT_EQ(value_of("document.activeElement.id"), "name");

  ASSERT_TRUE(page().fill(kName, "one two"));
  ASSERT_TRUE(page().select_all(kName));
  // Had the selection not covered everything, part of "one two" would remain beside the typed
  // text.
  ASSERT_TRUE(page().type_text("replaced"));
  EXPECT_EQ(page().text(kName), "replaced");

  ASSERT_TRUE(page().clear(kName));
  EXPECT_EQ(page().text(kName), "");

  // Without a target the focused field is meant.
  ASSERT_TRUE(page().type_text("focused"));
  ASSERT_TRUE(page().clear(std::nullopt));
  EXPECT_EQ(page().text(kName), "");

  ASSERT_TRUE(open("/hover"));
  // The pointer has to enter the 100 by 100 pixel box for its mouseover handler to write "over".
  ASSERT_TRUE(page().hover(Target{Target::Css{"#spot"}}));
  EXPECT_EQ(page().text(kOut), "over");
  // Nothing focused: the whole document is selected.
  ASSERT_TRUE(page().select_all(std::nullopt));
  EXPECT_NE(value_of("String(getSelection())").find("some words"), std::string::npos);
}

TEST_F(CdpActions, CheckboxesAndLists) {
  const Target agree{Target::Css{"#agree"}};
  const Target colour{Target::Css{"#colour"}};
  ASSERT_TRUE(open("/controls"));

  EXPECT_EQ(page().checked(agree), false);
  ASSERT_TRUE(page().check(agree, true));
  EXPECT_EQ(page().checked(agree), true);
  ASSERT_TRUE(page().check(agree, true));  // already so: no click
  EXPECT_EQ(page().checked(agree), true);
  ASSERT_TRUE(page().check(agree, false));
  EXPECT_EQ(page().checked(agree), false);

  struct Choice {
    std::string wanted;
    std::string label;  // empty: refused
    std::string refusal;
  };
  // The order matters: "Purple" comes last, so the check after the loop can still find "Blue"
  // chosen.
  const Choice choices[] = {
      {"Green", "Green", ""},
      {"blue", "Blue", ""},  // letter case is the last resort
      {"Purple", "", "no option \"Purple\""},
  };
  for (const Choice& c : choices) {
    SCOPED_TRACE(c.wanted);
    auto chosen = page().select(colour, c.wanted);
    if (c.label.empty()) {
      ASSERT_FALSE(chosen);
      EXPECT_EQ(chosen.error().kind, CdpError::Kind::Refused);
      EXPECT_EQ(chosen.error().display(), c.refusal);
    } else {
      EXPECT_EQ(chosen, c.label);
      EXPECT_EQ(page().text(colour), c.label);
    }
  }
  EXPECT_EQ(page().text(colour), "Blue");  // a refused choice changes nothing

  // An option's label wins over another option's value.
  pages_.add("/labels",
             "<!doctype html><title>Labels</title><select id=colour>"
             "<option value=Blue>Red</option><option value=b>Blue</option></select>");
  ASSERT_TRUE(open("/labels"));
  // "Blue" is the value of the first option and the label of the second.
  EXPECT_EQ(page().select(colour, "Blue"), "Blue");
  // For a list text() gives the chosen option's value: "b" belongs to the second option, while a
  // match by value would have left "Blue".
  EXPECT_EQ(page().text(colour), "b");

  ASSERT_TRUE(open("/form"));
  // The element exists and takes text, so the refusal is about its kind and not about a missing
  // element or option.
  auto not_a_list = page().select(kName, "Green");
  ASSERT_FALSE(not_a_list);
  EXPECT_EQ(not_a_list.error().kind, CdpError::Kind::Refused);
  EXPECT_EQ(not_a_list.error().display(), "the element is not a list");
}

TEST_F(CdpActions, ElementsInsideAFrameGetRefsAndCanBeFilled) {
  ASSERT_TRUE(open("/frame"));
  auto snapshot = page().snapshot();
  ASSERT_TRUE(snapshot) << snapshot.error().display();
  // The indent puts the field below its frame, and the frame itself takes no ref: numbering starts
  // at "e1" with the field.
  ASSERT_NE(snapshot->find("- frame \"/form\"\n  - textbox \"Name\" [@e1]"), std::string::npos) << *snapshot;

  ASSERT_TRUE(page().fill(Target{Target::Ref{"e1"}}, "inside"));
  ASSERT_TRUE(page().click(Target{Target::Ref{"e3"}}));
  EXPECT_EQ(page().text(Target{Target::Ref{"e1"}}), "inside");
  // Looks through the frame's own document, so the text must have arrived inside the frame and not
  // in the outer page.
  EXPECT_EQ(value_of("document.querySelector('iframe').contentDocument.getElementById('out').textContent"), "inside");
}

// The frame and then the button are scrolled into view, and the click lands
// on the button's centre in the top-level page's coordinates.
TEST_F(CdpActions, ClickInsideAFrameScrolledOutOfView) {
  pages_.add("/deep",
             "<!doctype html><title>Deep</title><div style='height:3000px'>spacer</div>"
             "<div style='padding:40px'><iframe src=/form width=600 height=300></iframe></div>");
  ASSERT_TRUE(open("/deep"));
  // The snapshot's text is not needed, but the call is: it gives out the refs used next.
  ASSERT_TRUE(page().snapshot());
  ASSERT_TRUE(page().fill(Target{Target::Ref{"e1"}}, "deep"));
  ASSERT_TRUE(page().click(Target{Target::Ref{"e3"}}));
  EXPECT_EQ(value_of("document.querySelector('iframe').contentDocument.getElementById('out').textContent"), "deep");
  // A top-level page that had not scrolled would still report 0 here.
  EXPECT_NE(value_of("scrollY"), "0");
}

TEST_F(CdpActions, ScrollThePageAndAnElement) {
  pages_.add("/tall",
             "<!doctype html><title>Tall</title>"
             "<div id=box style='height:200px;width:300px;overflow:auto'>"
             "<div style='height:2000px'>inner</div></div>"
             "<div style='height:5000px'>tall</div>");
  ASSERT_TRUE(open("/tall"));
  // In a view of 1280 by 800 the wheel turns at (640, 400), outside the 300 by 200 pixel box, so
  // the page scrolls and not the box.
  ASSERT_TRUE(page().scroll(std::nullopt, 0, 300));
  EXPECT_EQ(value_of("scrollY"), "300");

  // The page is still scrolled by 300, which puts the box above the view; it has to be brought
  // back before the wheel can reach it. Its 2000 pixels of content leave ample room for 120.
  ASSERT_TRUE(page().scroll(Target{Target::Css{"#box"}}, 0, 120));
  EXPECT_EQ(value_of("document.getElementById('box').scrollTop"), "120");
}

TEST_F(CdpActions, HtmlIsTheWholeDocument) {
  ASSERT_TRUE(open("/hello"));
  auto html = page().html();
  ASSERT_TRUE(html) << html.error().display();
  // rfind() with position 0 matches only at the start. The text begins at the html element, so a
  // doctype is not part of it.
  EXPECT_EQ(html->rfind("<html><head><title>Hello</title></head><body><h1>Hi</h1>", 0), 0u) << *html;
}

}  // namespace
}  // namespace cdp
