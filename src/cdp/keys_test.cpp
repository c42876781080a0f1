#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "cdp/keys.h"

namespace cdp {
namespace {

struct KeyCase {
  std::string name;
  std::optional<KeyInfo> info;
};

const KeyCase kKeys[] = {
    {"Enter", KeyInfo{"Enter", "Enter", 13, "\r"}},
    {"Tab", KeyInfo{"Tab", "Tab", 9, std::nullopt}},
    {"Backspace", KeyInfo{"Backspace", "Backspace", 8, std::nullopt}},
    {"Escape", KeyInfo{"Escape", "Escape", 27, std::nullopt}},
    {"Delete", KeyInfo{"Delete", "Delete", 46, std::nullopt}},
    {"Home", KeyInfo{"Home", "Home", 36, std::nullopt}},
    {"End", KeyInfo{"End", "End", 35, std::nullopt}},
    {"PageUp", KeyInfo{"PageUp", "PageUp", 33, std::nullopt}},
    {"PageDown", KeyInfo{"PageDown", "PageDown", 34, std::nullopt}},
    {"ArrowUp", KeyInfo{"ArrowUp", "ArrowUp", 38, std::nullopt}},
    {"ArrowDown", KeyInfo{"ArrowDown", "ArrowDown", 40, std::nullopt}},
    {"ArrowLeft", KeyInfo{"ArrowLeft", "ArrowLeft", 37, std::nullopt}},
    {"ArrowRight", KeyInfo{"ArrowRight", "ArrowRight", 39, std::nullopt}},
    {"Space", KeyInfo{" ", "Space", 32, " "}},
    {" ", KeyInfo{" ", "Space", 32, " "}},
    {"F1", KeyInfo{"F1", "F1", 112, std::nullopt}},
    {"F5", KeyInfo{"F5", "F5", 116, std::nullopt}},
    {"F12", KeyInfo{"F12", "F12", 123, std::nullopt}},
    {"F05", KeyInfo{"F05", "F05", 116, std::nullopt}},
    {"F+5", KeyInfo{"F+5", "F+5", 116, std::nullopt}},
    {"a", KeyInfo{"a", "KeyA", 65, "a"}},
    {"A", KeyInfo{"A", "KeyA", 65, "A"}},
    {"z", KeyInfo{"z", "KeyZ", 90, "z"}},
    {"F", KeyInfo{"F", "KeyF", 70, "F"}},
    {"7", KeyInfo{"7", "Digit7", 55, "7"}},
    {"0", KeyInfo{"0", "Digit0", 48, "0"}},
    {"-", KeyInfo{"-", "", 0, "-"}},
    {"\xC3\xA9", KeyInfo{"\xC3\xA9", "", 0, "\xC3\xA9"}},              // é: a letter outside A to Z
    {"\xF0\x9F\x98\x80", KeyInfo{"\xF0\x9F\x98\x80", "", 0, "\xF0\x9F\x98\x80"}},  // one emoji
    // Not keys.
    {"", std::nullopt},
    {"enter", std::nullopt},
    {"F0", std::nullopt},
    {"F13", std::nullopt},
    {"f5", std::nullopt},
    {"F-1", std::nullopt},
    {"F++1", std::nullopt},
    {"F+", std::nullopt},
    {"F1x", std::nullopt},
    {"F99999999999999999999", std::nullopt},
    {"ab", std::nullopt},
    {"\xFF", std::nullopt},   // a broken byte is no character
    {"e\xCC\x81", std::nullopt},  // two characters (e and a combining accent)
};

TEST(Keys, KeyInfoTable) {
  for (const KeyCase& c : kKeys) EXPECT_EQ(key_info(c.name), c.info) << "name " << c.name;
}

TEST(Keys, ModifierBitsAreTheDevToolsMask) {
  struct Case {
    Modifiers modifiers;
    std::uint32_t bits;
  };
  const Case cases[] = {
      {{}, 0},
      {{.alt = true}, 1},
      {{.control = true}, 2},
      {{.meta = true}, 4},
      {{.shift = true}, 8},
      {{.control = true, .shift = true}, 10},
      {{.alt = true, .control = true, .meta = true, .shift = true}, 15},
  };
  for (const Case& c : cases) EXPECT_EQ(c.modifiers.bits(), c.bits);
}

}  // namespace
}  // namespace cdp
