// The user's guide's Markdown made into HTML pages, and the words the guide
// names on the way: the keys it writes as <kbd>…</kbd>, the texts it puts in
// bold (what the program shows: menu entries, commands, buttons) and the
// `korvale …` commands in its code. One walk over the text gives both, so
// what is checked against the program is what the reader is shown.
//
// The Markdown is the plain part every page uses: headings, paragraphs,
// "-" and "1." lists (one level, continued by indented lines), tables,
// "```" blocks, "> " quotes, one-line <!-- comments -->, and inline code,
// **bold**, *emphasis*, [links](page.md) and <kbd>keys</kbd>. Any other "<"
// is text. A link to a page of the guide ("keys.md#canvas") points at its
// HTML page ("keys.html#canvas").
//
//   manual::Terms terms;
//   std::string body = manual::to_html(read("docs/keys.md"), &terms);
//   std::string file = manual::page(read("docs/keys.md"));
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace manual {

struct Terms {
  std::vector<std::string> keys;      // "Shift+Escape", "N"
  std::vector<std::string> bold;      // "Open the user manual"
  std::vector<std::string> commands;  // "korvale ask B fix the tests", as written
  std::vector<std::string> links;     // "keys.md#canvas", "https://…", as written
};

// The HTML of the page's body; `terms`, when given, gets what it names.
std::string to_html(std::string_view markdown, Terms* terms = nullptr);

// The anchor of a heading, as forges make it: lower case, spaces as "-",
// other ASCII punctuation left out ("Keys & the canvas" is
// "keys--the-canvas").
std::string anchor(std::string_view heading);

// The text of the page's first "# " heading, without its Markdown; empty
// without one.
std::string title(std::string_view markdown);

// A whole HTML file: its title (the first heading), a small style sheet for
// light and dark, a link back to the guide's first page and the body.
std::string page(std::string_view markdown);

}  // namespace manual
