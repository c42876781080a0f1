/*
 * Turns a subset of Markdown into HTML and wraps it in a page. Blocks walks the lines with one
 * cursor, finds the block that starts at each position and hands its text to Inline, which appends
 * to the same output; fenced code is only escaped. When a Terms is given, both also record in it
 * the commands, keys, links and bold texts they meet; a null pointer turns that off. The title and
 * the heading anchors are derived from the same source text.
 */
#include "manual/markdown.h"

#include <fmt/format.h>

#include <cctype>
#include <optional>

#include "platform/text/lines.h"

namespace manual {
namespace {

// The double quote is escaped as well, because the result also goes into quoted attributes: the
// href of a link and the id of a heading.
void escape_into(std::string& out, std::string_view text) {
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
}

std::string escaped(std::string_view text) {
  std::string out;
  escape_into(out, text);
  return out;
}

// The carriage return is dropped at the end only, where lines ending in CRLF leave one.
std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

size_t indent_of(std::string_view line) {
  size_t n = 0;
  while (n < line.size() && line[n] == ' ') ++n;
  return n;
}

// The cast matters: ispunct is undefined for the negative values that a plain char can have for
// non-ASCII bytes.
bool is_punctuation(char c) { return std::ispunct(static_cast<unsigned char>(c)) != 0; }

// A link to a page of the guide goes to its HTML page; an address with a
// scheme, an anchor alone or any other file is left as written.
std::string link_target(std::string_view target) {
  if (target.find("://") != std::string_view::npos || target.starts_with("mailto:")) return std::string(target);
  const size_t hash = target.find('#');
  // Without a "#" the position is npos and this is the whole target. "keys.md#tabs" gives the file
  // "keys.md" and ends up as "keys.html#tabs".
  const std::string_view file = target.substr(0, hash);
  if (!file.ends_with(".md")) return std::string(target);
  std::string out(file.substr(0, file.size() - 3));
  out += ".html";
  if (hash != std::string_view::npos) out += target.substr(hash);
  return out;
}

// Inline Markdown: code spans first (their text is literal), then keys,
// links, bold and emphasis; a backslash keeps the punctuation after it.
class Inline {
 public:
  Inline(std::string& out, Terms* terms) : out_(out), terms_(terms) {}

  // Each helper below gets the position of its opening mark and returns the position to go on
  // from. That is past the mark's start even when no closing mark is found, so the loop always
  // advances; an unclosed mark comes out as plain text.
  void run(std::string_view text) {
    size_t i = 0;
    while (i < text.size()) {
      const char c = text[i];
      if (c == '\\' && i + 1 < text.size() && is_punctuation(text[i + 1])) {
        escape_into(out_, text.substr(i + 1, 1));
        i += 2;
      } else if (c == '`') {
        i = code(text, i);
      } else if (text.substr(i).starts_with("<kbd>")) {
        i = key(text, i);
      } else if (c == '[') {
        i = link(text, i);
      } else if (text.substr(i).starts_with("**")) {
        // Tested before the single star, which would otherwise take the first half of the mark.
        i = wrapped(text, i, "**", "strong");
      } else if (c == '*' && i + 1 < text.size() && text[i + 1] != ' ') {
        // A star before a space or at the end of the text stays a star, as in "2 * 3".
        i = wrapped(text, i, "*", "em");
      } else {
        escape_into(out_, text.substr(i, 1));
        ++i;
      }
    }
  }

 private:
  // The span ends at the next run of as many backticks as opened it, so two backticks on each side
  // can enclose a single one. Its body is escaped but not passed to run, which keeps stars and
  // brackets in it literal.
  size_t code(std::string_view text, size_t at) {
    size_t ticks = 0;
    while (at + ticks < text.size() && text[at + ticks] == '`') ++ticks;
    const std::string fence(ticks, '`');
    const size_t end = text.find(fence, at + ticks);
    if (end == std::string_view::npos) {
      escape_into(out_, text.substr(at, ticks));
      return at + ticks;
    }
    std::string_view body = text.substr(at + ticks, end - at - ticks);
    // One space on each side lets a span start or end with a backtick.
    if (body.size() >= 2 && body.front() == ' ' && body.back() == ' ') body = body.substr(1, body.size() - 2);
    // The space in the prefix keeps out longer words that merely begin with the same letters. The
    // body is recorded unescaped.
    if (terms_ && (body.starts_with("korvale ") || body == "korvale")) terms_->commands.emplace_back(body);
    out_ += "<code>";
    escape_into(out_, body);
    out_ += "</code>";
    return end + ticks;
  }

  size_t key(std::string_view text, size_t at) {
    // 5 is the length of the opening tag; the 6 added at the end is that of the closing one.
    const size_t start = at + 5;
    const size_t end = text.find("</kbd>", start);
    if (end == std::string_view::npos) {
      // Only the bracket is written here; the rest of the tag is then read as ordinary text.
      escape_into(out_, "<");
      return at + 1;
    }
    const std::string_view name = text.substr(start, end - start);
    if (terms_) terms_->keys.emplace_back(name);
    out_ += "<kbd>";
    escape_into(out_, name);
    out_ += "</kbd>";
    return end + 6;
  }

  size_t link(std::string_view text, size_t at) {
    const size_t close = text.find("](", at);
    // A missing "](" is carried on as npos, so the one test below covers both missing parts. The
    // target ends at the first ")" and so cannot contain one.
    const size_t end = close == std::string_view::npos ? close : text.find(')', close + 2);
    if (end == std::string_view::npos) {
      escape_into(out_, "[");
      return at + 1;
    }
    const std::string_view label = text.substr(at + 1, close - at - 1);
    const std::string_view target = text.substr(close + 2, end - close - 2);
    // Recorded as written, before link_target turns ".md" into ".html".
    if (terms_) terms_->links.emplace_back(target);
    out_ += fmt::format("<a href=\"{}\">", escaped(link_target(target)));
    // The label may hold code, bold or emphasis of its own. It is shorter than the text it came
    // from, so the recursion ends.
    run(label);
    out_ += "</a>";
    return end + 1;
  }

  size_t wrapped(std::string_view text, size_t at, std::string_view mark, std::string_view tag) {
    const size_t start = at + mark.size();
    const size_t end = text.find(mark, start);
    // An empty pair counts as no pair: for "****" the first two stars are written as text and
    // reading goes on at the third.
    if (end == std::string_view::npos || end == start) {
      escape_into(out_, mark);
      return start;
    }
    const std::string_view inner = text.substr(start, end - start);
    if (terms_ && tag == "strong") terms_->bold.emplace_back(plain(inner));
    out_ += fmt::format("<{}>", tag);
    run(inner);
    out_ += fmt::format("</{}>", tag);
    return end + mark.size();
  }

  // A bold text as the program shows it: without backslashes and backticks.
  static std::string plain(std::string_view inner) {
    std::string out;
    for (size_t i = 0; i < inner.size(); ++i) {
      // Only the backslash is skipped; the next round of the loop adds the character it protects.
      if (inner[i] == '\\' && i + 1 < inner.size() && is_punctuation(inner[i + 1])) continue;
      if (inner[i] == '`') continue;
      out += inner[i];
    }
    return out;
  }

  std::string& out_;
  Terms* terms_;
};

void inline_into(std::string& out, std::string_view text, Terms* terms) { Inline(out, terms).run(text); }

// A table's cells; "\|" is a bar within a cell.
std::vector<std::string> cells(std::string_view line) {
  line = trimmed(line);
  if (line.starts_with('|')) line.remove_prefix(1);
  // A closing bar only ends the row, but an escaped one belongs to the last cell and stays.
  if (line.ends_with('|') && !line.ends_with("\\|")) line.remove_suffix(1);
  // One cell to begin with, and one more for each bar that is not escaped: "| a | b |" is first
  // cut to " a | b " and gives "a" and "b".
  std::vector<std::string> out(1);
  for (size_t i = 0; i < line.size(); ++i) {
    // Only the escaped bar is resolved here; other backslashes are left for Inline, which reads
    // the cell later.
    if (line[i] == '\\' && i + 1 < line.size() && line[i + 1] == '|') {
      out.back() += '|';
      ++i;
    } else if (line[i] == '|') {
      out.emplace_back();
    } else {
      out.back() += line[i];
    }
  }
  for (std::string& cell : out) cell = std::string(trimmed(cell));
  return out;
}

// Needs a leading bar and at least one hyphen: "|---|:-:|" passes, "| |" does not. Colons are
// accepted but do not change the HTML.
bool is_separator_row(std::string_view line) {
  line = trimmed(line);
  if (!line.starts_with('|')) return false;
  return line.find_first_not_of("|-: ") == std::string_view::npos && line.find('-') != std::string_view::npos;
}

struct ListMark {
  bool ordered = false;
  size_t width = 0;  // the mark and the space after it
};
// The mark must stand at the very start of the line. For "12. text" there are 2 digits and the
// width is 4, which leaves "text". The number itself is not kept.
std::optional<ListMark> list_mark(std::string_view line) {
  if (line.starts_with("- ") || line.starts_with("* ")) return ListMark{false, 2};
  size_t digits = 0;
  while (digits < line.size() && std::isdigit(static_cast<unsigned char>(line[digits]))) ++digits;
  if (digits > 0 && digits + 1 < line.size() && line[digits] == '.' && line[digits + 1] == ' ') {
    return ListMark{true, digits + 2};
  }
  return std::nullopt;
}

// One to six "#" and then a space: "## Keys" is level 2, while "#Keys", "##" alone and seven signs
// are no headings.
std::optional<int> heading_level(std::string_view line) {
  int level = 0;
  while (level < static_cast<int>(line.size()) && line[level] == '#') ++level;
  if (level == 0 || level > 6 || static_cast<size_t>(level) >= line.size() || line[level] != ' ') return std::nullopt;
  return level;
}

// The cursor at_ is shared by the block methods: each starts on the first line of its block and
// leaves at_ behind the last one. The lines are views, so the Markdown text must outlive the
// object.
class Blocks {
 public:
  Blocks(std::string_view markdown, Terms* terms) : terms_(terms) {
    for (const std::string_view line : text::lines(markdown)) lines_.push_back(line);
  }

  std::string run() {
    while (at_ < lines_.size()) step();
    // Moves the output away, so run is meant for one call per object.
    return std::move(out_);
  }

 private:
  std::string_view line() const { return lines_[at_]; }
  bool blank(size_t i) const { return trimmed(lines_[i]).empty(); }
  // Decides where a paragraph ends. A line with a leading bar counts only if a separator row
  // follows, the same test that step makes for a table; a block kind added to step needs its test
  // here too, or a paragraph above it would swallow it.
  bool starts_block(size_t i) const {
    const std::string_view l = lines_[i];
    return blank(i) || l.starts_with("```") || heading_level(l) || l.starts_with("> ") || l == ">" || list_mark(l) ||
           trimmed(l).starts_with("<!--") ||
           (trimmed(l).starts_with('|') && i + 1 < lines_.size() && is_separator_row(lines_[i + 1]));
  }

  void step() {
    const std::string_view l = line();
    if (blank(at_)) {
      ++at_;
    } else if (trimmed(l).starts_with("<!--")) {
      while (at_ < lines_.size() && lines_[at_].find("-->") == std::string_view::npos) ++at_;
      // Skips the line with "-->" as a whole, including what follows the mark. An unclosed comment
      // runs to the end and leaves at_ one past the size, which is why the bounds are tested with
      // "<".
      ++at_;
    } else if (l.starts_with("```")) {
      fence();
    } else if (const auto level = heading_level(l)) {
      const std::string_view text = trimmed(l.substr(*level + 1));
      // The id comes from the heading's source text, before its inline marks are turned into HTML.
      out_ += fmt::format("<h{0} id=\"{1}\">", *level, escaped(anchor(text)));
      inline_into(out_, text, terms_);
      out_ += fmt::format("</h{}>\n", *level);
      ++at_;
    } else if (trimmed(l).starts_with('|') && at_ + 1 < lines_.size() && is_separator_row(lines_[at_ + 1])) {
      table();
    } else if (const auto mark = list_mark(l)) {
      list(mark->ordered);
    } else if (l.starts_with('>')) {
      quote();
    } else {
      paragraph();
    }
  }

  void fence() {
    ++at_;
    out_ += "<pre><code>";
    while (at_ < lines_.size() && !lines_[at_].starts_with("```")) {
      const std::string_view l = lines_[at_];
      std::string_view command = trimmed(l);
      // The prompt is taken off the recorded command only; the page still shows the line as
      // written.
      if (command.starts_with("$ ")) command.remove_prefix(2);
      if (terms_ && command.starts_with("korvale ")) terms_->commands.emplace_back(command);
      escape_into(out_, l);
      out_ += '\n';
      ++at_;
    }
    // If the fence is never closed, the block runs to the end of the text and this step goes past
    // it.
    ++at_;  // the closing fence
    out_ += "</code></pre>\n";
  }

  void table() {
    const std::vector<std::string> head = cells(line());
    // Passes the head row and the separator row; step has checked that both are there.
    at_ += 2;
    out_ += "<table>\n<thead><tr>";
    for (const std::string& cell : head) {
      out_ += "<th>";
      inline_into(out_, cell, terms_);
      out_ += "</th>";
    }
    out_ += "</tr></thead>\n<tbody>\n";
    while (at_ < lines_.size() && trimmed(line()).starts_with('|')) {
      out_ += "<tr>";
      // Rows are written with the cells they have, whatever the width of the head.
      for (const std::string& cell : cells(line())) {
        out_ += "<td>";
        inline_into(out_, cell, terms_);
        out_ += "</td>";
      }
      out_ += "</tr>\n";
      ++at_;
    }
    out_ += "</tbody>\n</table>\n";
  }

  void list(bool ordered) {
    out_ += ordered ? "<ol>\n" : "<ul>\n";
    while (at_ < lines_.size()) {
      const auto mark = list_mark(line());
      // A mark of the other kind ends this list, and step then opens a new one for it.
      if (!mark || mark->ordered != ordered) break;
      std::string item(trimmed(line().substr(mark->width)));
      ++at_;
      // Indented lines carry the item on.
      while (at_ < lines_.size() && !blank(at_) && indent_of(line()) >= 2) {
        // The lines are joined before Inline sees them, so a bold text may run over a line break.
        // An indented "- x" is joined in the same way and opens no nested list.
        item += ' ';
        item += trimmed(line());
        ++at_;
      }
      out_ += "<li>";
      inline_into(out_, item, terms_);
      out_ += "</li>\n";
      // One blank line between items keeps the list going.
      if (at_ + 1 < lines_.size() && blank(at_) && list_mark(lines_[at_ + 1]) &&
          list_mark(lines_[at_ + 1])->ordered == ordered) {
        // Only this blank line is passed. With two in a row, or other text after it, the next
        // round finds no mark and the list ends.
        ++at_;
      }
    }
    out_ += ordered ? "</ol>\n" : "</ul>\n";
  }

  void quote() {
    std::string text;
    while (at_ < lines_.size() && line().starts_with('>')) {
      if (!text.empty()) text += ' ';
      text += trimmed(line().substr(1));
      ++at_;
    }
    out_ += "<blockquote><p>";
    inline_into(out_, text, terms_);
    out_ += "</p></blockquote>\n";
  }

  void paragraph() {
    std::string text(trimmed(line()));
    // The first line is taken without asking starts_block, so step moves on whatever the line
    // holds.
    ++at_;
    while (at_ < lines_.size() && !starts_block(at_)) {
      text += ' ';
      text += trimmed(line());
      ++at_;
    }
    out_ += "<p>";
    inline_into(out_, text, terms_);
    out_ += "</p>\n";
  }

  std::vector<std::string_view> lines_;
  size_t at_ = 0;
  Terms* terms_;
  std::string out_;
};

// Given to the formatter as an argument and not as part of the format string, so its braces need
// no doubling.
constexpr std::string_view kStyle = R"(
:root { color-scheme: light dark; --fg: #1f2328; --muted: #59636e; --bg: #ffffff; --line: #d1d9e0; --code: #f6f8fa; --link: #0969da; }
@media (prefers-color-scheme: dark) { :root { --fg: #e6edf3; --muted: #9198a1; --bg: #0d1117; --line: #3d444d; --code: #151b23; --link: #4493f8; } }
body { margin: 0; background: var(--bg); color: var(--fg); font: 16px/1.55 system-ui, sans-serif; }
nav { border-bottom: 1px solid var(--line); padding: 10px 24px; font-size: 14px; }
main { max-width: 820px; margin: 0 auto; padding: 8px 24px 48px; }
a { color: var(--link); }
h1, h2, h3 { line-height: 1.25; margin-top: 1.6em; }
h1 { font-size: 30px; border-bottom: 1px solid var(--line); padding-bottom: 8px; }
code, kbd, pre { font: 14px ui-monospace, monospace; background: var(--code); border-radius: 5px; }
code { padding: 1px 5px; }
pre { padding: 12px 14px; overflow-x: auto; }
pre code { padding: 0; }
kbd { border: 1px solid var(--line); border-bottom-width: 2px; padding: 1px 6px; }
table { border-collapse: collapse; margin: 12px 0; }
th, td { border: 1px solid var(--line); padding: 6px 12px; text-align: left; vertical-align: top; }
blockquote { margin: 12px 0; padding: 2px 14px; border-left: 4px solid var(--line); color: var(--muted); }
)";

}  // namespace

std::string to_html(std::string_view markdown, Terms* terms) { return Blocks(markdown, terms).run(); }

std::string anchor(std::string_view heading) {
  std::string out;
  for (size_t i = 0; i < heading.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(heading[i]);
    // Each space gives its own hyphen and other ASCII punctuation vanishes: "Keys & tabs" becomes
    // "keys--tabs". Bytes from 0x80 up are kept, so letters outside ASCII survive.
    if (c == ' ') {
      out += '-';
    } else if (c >= 0x80 || std::isalnum(c) || c == '-' || c == '_') {
      out += static_cast<char>(std::tolower(c));
    }
  }
  return out;
}

std::string title(std::string_view markdown) {
  for (const std::string_view line : text::lines(markdown)) {
    if (!line.starts_with("# ")) continue;
    // The heading's text as the reader sees it.
    std::string html;
    // Rendered without a Terms, so reading the title records nothing.
    inline_into(html, trimmed(line.substr(2)), nullptr);
    std::string out;
    bool in_tag = false;
    for (const char c : html) {
      // A "<" in the heading's text is "&lt;" by now, so a bare one opens a tag. The order of the
      // three tests drops both brackets along with what is between them.
      if (c == '<') in_tag = true;
      if (!in_tag) out += c;
      if (c == '>') in_tag = false;
    }
    // Still escaped, since only tags were removed; page puts it into its title element as it is.
    return out;
  }
  // No first-level heading; page then uses a fixed title.
  return {};
}

std::string page(std::string_view markdown) {
  const std::string name = title(markdown);
  return fmt::format(
      "<!doctype html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
      "<title>{} \u00b7 Korvale</title>\n<style>{}</style>\n</head>\n<body>\n"
      "<nav><a href=\"index.html\">Korvale user\u2019s guide</a></nav>\n<main>\n{}</main>\n</body>\n</html>\n",
      name.empty() ? std::string("Korvale") : name, kStyle, to_html(markdown));
}

}  // namespace manual
