/*
 * Converts between binding text and keystrokes. Parsing splits off the key at the end first, then
 * reads the remaining modifiers from left to right.
 */
#include "platform/gui/keystroke.h"

#include <cctype>
#include <vector>

namespace gui {

std::expected<Keystroke, Error> Keystroke::parse(std::string_view text) {
  Keystroke ks;
  std::string lower;
  for (char c : text) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lower.empty()) return std::unexpected(Error::empty_keystroke());
  std::string_view rest = lower;
  std::string key;
  if (rest == "-") {
    key = "-";
    rest = {};
  } else if (rest.size() >= 2 && rest.ends_with("--")) {
    // A dash as key would look like a separator, so it is taken off before the general split:
    // "ctrl--" leaves key "-" and modifiers "ctrl".
    key = "-";
    rest = rest.substr(0, rest.size() - 2);
  } else {
    auto dash = rest.rfind('-');
    if (dash == std::string_view::npos) {
      key = std::string(rest);
      rest = {};
    } else {
      key = std::string(rest.substr(dash + 1));
      rest = rest.substr(0, dash);
    }
  }
  // Catches text ending in a separator, such as "ctrl-". The error quotes the text as written, not
  // the lower-cased copy.
  if (key.empty()) return std::unexpected(Error::no_key(std::string(text)));
  while (!rest.empty()) {
    auto dash = rest.find('-');
    // Without a further dash the count is npos, which takes all that is left.
    std::string_view mod = rest.substr(0, dash);
    rest = dash == std::string_view::npos ? std::string_view{} : rest.substr(dash + 1);
    if (mod == "ctrl" || mod == "control" || mod == "secondary") {
      ks.modifiers.control = true;
    } else if (mod == "alt" || mod == "option") {
      ks.modifiers.alt = true;
    } else if (mod == "shift") {
      ks.modifiers.shift = true;
    } else if (mod == "cmd" || mod == "super" || mod == "win" || mod == "platform") {
      ks.modifiers.platform = true;
    } else if (mod == "fn") {
      ks.modifiers.function = true;
    } else {
      return std::unexpected(Error::unknown_modifier(std::string(mod), std::string(text)));
    }
  }
  ks.key = std::move(key);
  return ks;
}

// Writes a fixed order and one spelling per modifier, so "shift-secondary-p" comes back as
// "ctrl-shift-p".
std::string Keystroke::to_string() const {
  std::string out;
  if (modifiers.control) out += "ctrl-";
  if (modifiers.alt) out += "alt-";
  if (modifiers.shift) out += "shift-";
  if (modifiers.platform) out += "cmd-";
  if (modifiers.function) out += "fn-";
  return out + key;
}

}  // namespace gui
