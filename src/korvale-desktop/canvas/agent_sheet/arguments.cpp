/*
 * Turns an argument list into one line of editable text and back. Writing adds quotes only where
 * reading would otherwise split, drop or alter an argument; reading splits at white space outside
 * quotes. Neither side knows escapes, so a quote character survives only inside quotes of the
 * other kind.
 */
#include "korvale-desktop/canvas/agent_sheet/arguments.h"

#include "platform/text/utf8.h"

namespace korvale_desktop::canvas::agent_sheet {

namespace {

bool has_space(std::string_view s) {
  for (size_t at = 0; at < s.size();) {
    const text::Decoded d = text::decode(s, at);
    if (text::is_space(d.code_point)) return true;
    at += d.length;
  }
  return false;
}

// An empty argument is quoted too, or it would vanish between the spaces.
void show_one(std::string& out, std::string_view arg) {
  const bool dq = arg.find('"') != std::string_view::npos;
  const bool sq = arg.find('\'') != std::string_view::npos;
  if (!arg.empty() && !dq && !sq && !has_space(arg)) {
    out += arg;
    return;
  }
  if (!dq || !sq) {
    const char q = dq ? '\'' : '"';
    out += q;
    out += arg;
    out += q;
    return;
  }
  // Both quotes: double-quoted stretches, each double quote alone in single
  // quotes; adjacent stretches read back as one argument.
  bool open = false;
  // For example a"b'c becomes "a"'"'"b'c", three stretches with no space between them.
  for (char c : arg) {
    if (c == '"') {
      if (open) out += '"';
      open = false;
      out += "'\"'";
      continue;
    }
    if (!open) out += '"';
    open = true;
    out += c;
  }
  if (open) out += '"';
}

}  // namespace

std::string show_arguments(std::span<const std::string> arguments) {
  std::string out;
  for (size_t i = 0; i < arguments.size(); ++i) {
    if (i > 0) out += ' ';
    show_one(out, arguments[i]);
  }
  return out;
}

std::vector<std::string> read_arguments(std::string_view text) {
  std::vector<std::string> out;
  std::string current;
  bool quoted = false;  // a quoted stretch was opened in the current argument
  char quote = 0;       // the quote of the open stretch, 0 outside quotes
  const auto end_argument = [&] {
    // quoted keeps an argument written as '' although it has no characters; runs of spaces add
    // nothing.
    if (!current.empty() || quoted) out.push_back(std::move(current));
    current.clear();
    quoted = false;
  };
  for (size_t at = 0; at < text.size();) {
    const text::Decoded d = text::decode(text, at);
    const std::string_view bytes = text.substr(at, d.length);
    at += d.length;
    if (quote != 0) {
      if (d.code_point == static_cast<char32_t>(quote)) {
        quote = 0;
      } else {
        current += bytes;
      }
    } else if (d.code_point == '"' || d.code_point == '\'') {
      quote = static_cast<char>(d.code_point);
      quoted = true;
    } else if (text::is_space(d.code_point)) {
      end_argument();
    } else {
      current += bytes;
    }
  }
  // Ends the last argument, even inside an unclosed quote.
  end_argument();
  return out;
}

}  // namespace korvale_desktop::canvas::agent_sheet
