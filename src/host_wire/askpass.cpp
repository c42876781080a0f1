/*
 * Turns askpass requests and replies into single lines of tab-separated fields and reads them
 * back. Writing escapes each free-text field, so in a written line a raw tab is a field border and
 * a raw line feed is the end. Reading therefore strips the line end, splits at raw tabs and only
 * then unescapes, in that order. A request's reason is also reduced to one short line on both
 * sides, so the reader does not depend on the sender having done it. An unreadable request gives
 * no value, while an unreadable reply counts as a cancel.
 */
#include "host_wire/askpass.h"

#include <vector>

#include "bridge_wire/text.h"
#include "platform/text/utf8.h"

namespace host_wire::askpass {
namespace {

constexpr size_t kReasonChars = 160;

// Takes off every trailing CR and LF, so "ack\r\n" and "ack" read alike. Tabs and spaces stay,
// since a trailing tab marks an empty last field.
std::string_view strip_line_end(std::string_view line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  return line;
}

bool invisible(uint32_t c) {
  return (c >= 0x200B && c <= 0x200F) || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0xFEFF;
}

bool separator(uint32_t c) { return bridge_wire::text::is_space(c) || c < 0x20 || (c >= 0x7F && c <= 0x9F); }

}  // namespace

std::string_view kind_word(AskKind kind) {
  switch (kind) {
    case AskKind::Secret:
      return "secret";
    case AskKind::Confirm:
      return "confirm";
    case AskKind::Notice:
      return "notice";
  }
  // Reached only by a value outside the enumerators, which a cast can produce.
  return "secret";
}

std::string escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c != '\r') {
      out += c;
    }
  }
  return out;
}

std::string unescape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t k = 0; k < text.size(); ++k) {
    // A final backslash has nothing to pair with; testing for it first keeps the read of the next
    // character inside the text.
    if (text[k] != '\\' || k + 1 == text.size()) {
      out += text[k];
      continue;
    }
    const char next = text[++k];
    out += next == 'n' ? '\n' : next == 't' ? '\t' : next;
  }
  return out;
}

std::string reason_text(std::string_view raw) {
  // Stray bytes become U+FFFD first: kept as they were, two of them could
  // meet once what stood between them is dropped and read as a character
  // the next reading drops or splits at.
  const std::string clean = ::text::lossy_utf8(raw);
  const std::string_view text = clean;
  // Pieces between separators, invisible characters dropped first.
  std::vector<std::string> pieces(1);
  size_t at = 0;
  while (at < text.size()) {
    const auto d = bridge_wire::text::decode(text, at);
    const std::string_view bytes = text.substr(at, d.length);
    at += d.length;
    if (d.code_point != bridge_wire::text::kInvalid && invisible(d.code_point)) continue;
    if (d.code_point != bridge_wire::text::kInvalid && separator(d.code_point)) {
      // A new piece is opened only after a filled one, so a run of separators adds one piece and
      // at most the last is empty.
      if (!pieces.back().empty()) pieces.emplace_back();
      continue;
    }
    pieces.back().append(bytes);
  }
  std::string joined;
  for (const auto& piece : pieces) {
    if (piece.empty()) continue;
    if (!joined.empty()) joined += ' ';
    joined += piece;
  }
  if (bridge_wire::text::char_count(joined) <= kReasonChars) return joined;
  // 159 characters plus the ellipsis make exactly 160, so a shortened reason passes the check
  // above unchanged when read again.
  return std::string(bridge_wire::text::first_chars(joined, kReasonChars - 1)) + "\u2026";
}

std::string encode_ask(std::string_view token, AskKind kind, std::string_view prompt, std::string_view call,
                       std::string_view reason) {
  std::string line = escape(token);
  line += '\t';
  line += kind_word(kind);
  line += '\t';
  line += escape(prompt);
  line += '\t';
  line += escape(call);
  line += '\t';
  line += escape(reason_text(reason));
  line += '\n';
  return line;
}

std::optional<AskRequest> parse_request(std::string_view line) {
  line = strip_line_end(line);
  std::vector<std::string_view> fields;
  size_t start = 0;
  while (fields.size() < 4) {
    const size_t tab = line.find('\t', start);
    if (tab == std::string_view::npos) break;
    fields.push_back(line.substr(start, tab - start));
    start = tab + 1;
  }
  fields.push_back(line.substr(start));  // the fifth piece keeps any further tabs
  if (fields.size() < 3) return std::nullopt;
  AskRequest request;
  request.token = unescape(fields[0]);
  if (fields[1] == "secret") {
    request.kind = AskKind::Secret;
  } else if (fields[1] == "confirm") {
    request.kind = AskKind::Confirm;
  } else if (fields[1] == "notice") {
    request.kind = AskKind::Notice;
  } else {
    return std::nullopt;
  }
  request.prompt = unescape(fields[2]);
  if (fields.size() > 3) request.call = unescape(fields[3]);
  // Cleaned after unescaping, because an escaped \n or \t turns into a real separator only then.
  if (fields.size() > 4) request.reason = reason_text(unescape(fields[4]));
  return request;
}

std::string Reply::encode() const {
  if (const auto* secret = std::get_if<Secret>(&value)) return "secret\t" + escape(secret->text) + "\n";
  if (const auto* confirm = std::get_if<Confirm>(&value)) return confirm->yes ? "confirm\tyes\n" : "confirm\tno\n";
  if (std::holds_alternative<Ack>(value)) return "ack\n";
  return "cancel\n";
}

Reply Reply::parse(std::string_view line) {
  line = strip_line_end(line);
  const size_t tab = line.find('\t');
  if (tab == std::string_view::npos) return line == "ack" ? Reply{Ack{}} : Reply{Cancel{}};
  const std::string_view head = line.substr(0, tab);
  const std::string_view rest = line.substr(tab + 1);
  // Only the first tab splits, so raw tabs in a secret survive. "secret" with nothing after its
  // tab is an empty secret, not a cancel.
  if (head == "secret") return Reply{Secret{unescape(rest)}};
  if (head == "confirm" && rest == "yes") return Reply{Confirm{true}};
  if (head == "confirm" && rest == "no") return Reply{Confirm{false}};
  return Reply{Cancel{}};
}

}  // namespace host_wire::askpass
