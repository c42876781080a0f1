#pragma once

#include <string>
#include <string_view>

// The fixed JavaScript texts the page operations run through
// Page::evaluate. They are constants on purpose: what an agent or a user
// sends (refs, selectors, option texts) reaches a script only through
// js_string, never pasted in, so no text can change what a script does.
namespace cdp::scripts {

// Thrown inside the page when a target finds no element; on_element turns it
// into CdpError::NoElement.
inline constexpr std::string_view kNoElement = "korvale:no-element";
// Returned by the option chooser for an element without options.
inline constexpr std::string_view kNotAList = "korvale:not-a-list";

// Lists the page's headings and interactive elements, one line each, and
// keeps the listed elements in window.__korvale.refs under "e1", "e2", ...
extern const std::string_view kSnapshot;

// One-argument functions of `el`, for on_element.
extern const std::string_view kCentre;     // [x, y] in top-level viewport pixels, after scrolling into view
extern const std::string_view kFocus;      // true
extern const std::string_view kText;       // a field's value, or the rendered text
extern const std::string_view kChecked;    // true or false
extern const std::string_view kSelectAll;  // true
extern const std::string_view kTakesText;  // "field", or why typing into it does nothing

// Expressions.
extern const std::string_view kHtml;       // the document's outerHTML, or ""
extern const std::string_view kViewport;   // [innerWidth, innerHeight]
extern const std::string_view kTwoFrames;  // resolves after two animation frames

// Selects all where the focus is, following it into frames.
const std::string& select_all_focused();

// The text as a JavaScript string literal: its JSON form (broken UTF-8
// becomes U+FFFD), with the line and paragraph separators escaped too, since
// older JavaScript engines end a literal at them.
std::string js_string(std::string_view text);

// The function that chooses the option labelled (or valued) `wanted`: it
// gives the chosen label, "" when none matches, or kNotAList.
std::string choose_option(std::string_view wanted);

}  // namespace cdp::scripts
