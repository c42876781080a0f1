// The tool's words for portal targets and key chords.
#include <charconv>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge_wire/portal_op.h"
#include "bridge_wire/portal_selector.h"
#include "bridge_wire/text.h"

namespace bridge_wire::portal {
namespace {

// Works on ASCII alone and ignores the locale, so the non-ASCII bytes of UTF-8 text pass
// unchanged.
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string ascii_lowered(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

// A decimal number with an optional sign, fraction and exponent, or inf,
// infinity or nan in any letter case. Hexadecimal forms are not numbers.
std::optional<double> parse_number(std::string_view s) {
  std::string_view body = s;
  if (body.starts_with('+') || body.starts_with('-')) body.remove_prefix(1);
  // Rejects a second sign. Without this "+-5" would lose its plus below and be read as -5.
  if (body.empty() || body.starts_with('+') || body.starts_with('-')) return std::nullopt;
  const std::string lowered = ascii_lowered(body);
  const bool word = lowered == "inf" || lowered == "infinity" || lowered == "nan";
  if (!word) {
    // Limits which characters occur, not their order: "1.2.3" gets through here and is caught by
    // the end check below.
    for (char c : body) {
      const bool ok = (c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-';
      if (!ok) return std::nullopt;
    }
  }
  // from_chars takes no leading '+'.
  std::string_view digits = s.starts_with('+') ? s.substr(1) : s;
  double value = 0;
  const auto res = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // Takes the number only if all of it was used: "1e" stops after the 1 and fails. "1e999" fails
  // too, being out of range.
  if (res.ec != std::errc() || res.ptr != digits.data() + digits.size()) return std::nullopt;
  return value;
}

}  // namespace

std::expected<PortalSelector, Error> PortalSelector::parse(std::string_view word) {
  const std::string_view s = text::trim(word);
  if (s.empty()) return std::unexpected(Error::empty_selector());
  if (s.starts_with('@')) {
    // The size test comes first so that s[1] exists, and it asks for at least one digit: "@e12"
    // gives "e12", while "@e" and "@x1" fail. A word starting with "@" does not fall through to
    // CSS.
    bool ok = s.size() >= 3 && s[1] == 'e';
    for (size_t k = 2; ok && k < s.size(); ++k) ok = s[k] >= '0' && s[k] <= '9';
    if (!ok) return std::unexpected(Error::bad_ref(std::string(s)));
    return PortalSelector{Ref{std::string(s.substr(1))}};
  }
  // The first comma decides: "10, 20" is a point, "1,2,3" fails on "2,3", and "h1,h2" is a bad
  // point, not CSS.
  if (const size_t comma = s.find(','); comma != std::string_view::npos) {
    const auto x = parse_number(text::trim(s.substr(0, comma)));
    const auto y = parse_number(text::trim(s.substr(comma + 1)));
    if (!x || !y) return std::unexpected(Error::bad_point(std::string(s)));
    return PortalSelector{Point{*x, *y}};
  }
  return PortalSelector{Css{std::string(s)}};
}

std::expected<PortalKey, Error> PortalKey::parse_chord(std::string_view chord) {
  std::vector<std::string_view> parts;
  // Splits on every plus, so parts has at least one entry and back() is valid. After "ctrl+" start
  // equals the size, which substr allows, and the last part is empty.
  for (size_t start = 0;;) {
    const size_t plus = chord.find('+', start);
    parts.push_back(
        text::trim(chord.substr(start, plus == std::string_view::npos ? std::string_view::npos : plus - start)));
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }
  const std::string_view key = parts.back();
  // Checked before the modifiers, so "foo+" reports a missing key and not an unknown modifier.
  if (key.empty()) return std::unexpected(Error::chord_without_key(std::string(chord)));
  PortalKey out;
  // Each part but the last has to be a modifier, so "a+b" and "+a" fail. Repeating one changes
  // nothing.
  for (size_t k = 0; k + 1 < parts.size(); ++k) {
    const std::string m = ascii_lowered(parts[k]);
    if (m == "ctrl" || m == "control") {
      out.modifiers.control = true;
    } else if (m == "meta" || m == "cmd" || m == "command") {
      out.modifiers.meta = true;
    } else if (m == "shift") {
      out.modifiers.shift = true;
    } else if (m == "alt" || m == "option") {
      out.modifiers.alt = true;
    } else {
      return std::unexpected(Error::chord_not_one_key(std::string(chord)));
    }
  }
  struct Name {
    std::string_view typed;
    std::string_view sent;
  };
  // typed has to be lower case, since it is compared with the lowered key.
  static constexpr Name kNames[] = {
      {"up", "ArrowUp"},     {"arrowup", "ArrowUp"},     {"down", "ArrowDown"},      {"arrowdown", "ArrowDown"},
      {"left", "ArrowLeft"}, {"arrowleft", "ArrowLeft"}, {"right", "ArrowRight"},    {"arrowright", "ArrowRight"},
      {"enter", "Enter"},    {"return", "Enter"},        {"space", "Space"},         {"esc", "Escape"},
      {"escape", "Escape"},  {"delete", "Delete"},       {"backspace", "Backspace"}, {"tab", "Tab"},
  };
  const std::string lowered = ascii_lowered(key);
  // Unlisted keys keep their letter case, so "A" and "F5" pass as typed, while "ESC" becomes
  // "Escape".
  out.key = std::string(key);
  for (const auto& n : kNames) {
    if (n.typed == lowered) out.key = std::string(n.sent);
  }
  return out;
}

}  // namespace bridge_wire::portal
