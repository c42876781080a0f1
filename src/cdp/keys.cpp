/*
 * Translates key names into DevTools key descriptions and sends the keyboard commands of Page.
 * key_info() tries the table of named keys, then the space, the function keys and finally any
 * single character. press_key() looks the name up, lets the modifiers decide whether text is
 * typed, and sends a key-down followed by a key-up. type_text() needs no lookup: it inserts its
 * text as it stands with one command.
 */
#include "cdp/keys.h"

#include <array>
#include <charconv>

#include "cdp/page.h"
#include "platform/text/utf8.h"

namespace cdp {

namespace {

struct NamedKey {
  std::string_view name;
  std::string_view key;
  std::uint32_t key_code;
  std::string_view text;  // empty: the key types nothing
};

constexpr std::array kNamedKeys{
    NamedKey{"Enter", "Enter", 13, "\r"},
    NamedKey{"Tab", "Tab", 9, ""},
    NamedKey{"Backspace", "Backspace", 8, ""},
    NamedKey{"Escape", "Escape", 27, ""},
    NamedKey{"Delete", "Delete", 46, ""},
    NamedKey{"Home", "Home", 36, ""},
    NamedKey{"End", "End", 35, ""},
    NamedKey{"PageUp", "PageUp", 33, ""},
    NamedKey{"PageDown", "PageDown", 34, ""},
    NamedKey{"ArrowUp", "ArrowUp", 38, ""},
    NamedKey{"ArrowDown", "ArrowDown", 40, ""},
    NamedKey{"ArrowLeft", "ArrowLeft", 37, ""},
    NamedKey{"ArrowRight", "ArrowRight", 39, ""},
};

// F1 to F12; the number is read as an unsigned decimal, so "F01" and "F+1"
// name F1 too.
std::optional<KeyInfo> function_key(std::string_view name) {
  // A lone "F" is no function key; it falls through to character_key and becomes the letter.
  if (name.size() < 2 || name[0] != 'F') return std::nullopt;
  std::string_view digits = name.substr(1);
  // from_chars accepts no plus sign, so one is taken off here. The check after it turns down "F+"
  // and "F++1".
  if (digits[0] == '+') digits.remove_prefix(1);
  if (digits.empty() || digits[0] == '+' || digits[0] == '-') return std::nullopt;
  std::uint32_t number = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  if (ec != std::errc() || end != digits.data() + digits.size() || number < 1 || number > 12) return std::nullopt;
  // F1 has the virtual key code 112 and the others follow in order, so F5 gives 111 + 5 = 116.
  return KeyInfo{std::string(name), std::string(name), 111 + number, std::nullopt};
}

std::optional<KeyInfo> character_key(std::string_view name) {
  if (name.empty()) return std::nullopt;
  const text::Decoded decoded = text::decode(name, 0);
  // The name must be exactly one code point. An "e" with a combining accent has 3 bytes but
  // decodes to a length of 1, so it is no key.
  if (decoded.code_point == text::kInvalid || decoded.length != name.size()) return std::nullopt;
  const char32_t c = decoded.code_point;
  const std::string character(name);
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
    const char upper = static_cast<char>(c >= 'a' ? c - 'a' + 'A' : c);
    // Both cases of a letter share the code of the capital: "a" and "A" give KeyA and 65, and only
    // the key and text differ.
    return KeyInfo{character, std::string("Key") + upper, static_cast<std::uint32_t>(upper), character};
  }
  if (c >= '0' && c <= '9') {
    return KeyInfo{character, "Digit" + character, static_cast<std::uint32_t>(c), character};
  }
  // Other characters have no code to name their physical key, so they work through their text
  // alone.
  return KeyInfo{character, "", 0, character};
}

}  // namespace

std::uint32_t Modifiers::bits() const {
  return (alt ? 1u : 0u) | (control ? 2u : 0u) | (meta ? 4u : 0u) | (shift ? 8u : 0u);
}

std::optional<KeyInfo> key_info(std::string_view name) {
  for (const NamedKey& named : kNamedKeys) {
    if (named.name == name) {
      // For the keys in the table one string serves as both key and code.
      return KeyInfo{std::string(named.key), std::string(named.key), named.key_code,
                     named.text.empty() ? std::nullopt : std::optional<std::string>(named.text)};
    }
  }
  if (name == "Space" || name == " ") return KeyInfo{" ", "Space", 32, " "};
  if (auto key = function_key(name)) return key;
  return character_key(name);
}

Result<void> Page::press_key(std::string_view name, Modifiers modifiers) {
  auto info = key_info(name);
  // Returning here means a wrong name leaves the page untouched.
  if (!info) return std::unexpected(CdpError::refused("unknown key " + std::string(name)));
  // A chord types nothing: control+a selects, it does not insert an "a".
  // Shift alone keeps the text.
  if (modifiers.alt || modifiers.control || modifiers.meta) info->text.reset();

  json::Tree down = json::Tree::object();
  down["type"] = info->text ? "keyDown" : "rawKeyDown";
  down["key"] = info->key;
  down["code"] = info->code;
  down["windowsVirtualKeyCode"] = info->key_code;
  down["modifiers"] = modifiers.bits();
  if (info->text) {
    down["text"] = *info->text;
    down["unmodifiedText"] = *info->text;
  }
  // The key-up is sent only after the key-down was accepted, so a refusal ends the press here.
  if (auto sent = call("Input.dispatchKeyEvent", std::move(down)); !sent) return std::unexpected(sent.error());

  json::Tree up = json::Tree::object();
  up["type"] = "keyUp";
  up["key"] = info->key;
  up["code"] = info->code;
  up["windowsVirtualKeyCode"] = info->key_code;
  up["modifiers"] = modifiers.bits();
  if (auto sent = call("Input.dispatchKeyEvent", std::move(up)); !sent) return std::unexpected(sent.error());
  return {};
}

Result<void> Page::type_text(std::string_view text) {
  json::Tree params = json::Tree::object();
  // Broken UTF-8 would make the command unwritable; it is typed as U+FFFD.
  params["text"] = text::lossy_utf8(text);
  if (auto sent = call("Input.insertText", std::move(params)); !sent) return std::unexpected(sent.error());
  return {};
}

}  // namespace cdp
