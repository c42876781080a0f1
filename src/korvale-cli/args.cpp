/*
 * Turns command-line words into numbers, sizes, option lists and text, giving an Error instead of
 * throwing on bad input. The numeric readers share whole(), which decides what counts as a number,
 * and add their own range and message. The text readers either join words with spaces or decode
 * backslash escapes. No state is kept between calls.
 */
#include "korvale-cli/args.h"

#include <fmt/format.h>

namespace korvale_cli::args {

std::optional<uint64_t> whole(std::string_view s, uint64_t max) {
  if (s.starts_with('+')) s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  uint64_t value = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<uint64_t>(c - '0');
    // Tests before multiplying, so value * 10 + digit can neither pass max nor wrap. With max 32,
    // "33" has value 3 and digit 3: (32 - 3) / 10 is 2, and 3 > 2 refuses it, while "32" gives (32
    // - 2) / 10 = 3 and passes. The digit > max test must come first, since max - digit would wrap
    // below zero.
    if (digit > max || value > (max - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

std::expected<Size, Error> size(std::string_view arg) {
  const auto refused = [&] {
    return std::unexpected(
        Error{Error::Code::BadValue, fmt::format("size must be WxH with each side between 100 and 8192, not {}", arg)});
  };
  // Splits at the first x alone: "300x300x2" leaves "300x2" as the height, which whole() refuses.
  const size_t x = arg.find_first_of("xX");
  if (x == std::string_view::npos) return refused();
  const auto width = whole(arg.substr(0, x), UINT32_MAX);
  const auto height = whole(arg.substr(x + 1), UINT32_MAX);
  if (!width || !height) return refused();
  const auto fits = [](uint64_t side) { return side >= 100 && side <= 8192; };
  if (!fits(*width) || !fits(*height)) return refused();
  return Size{static_cast<uint32_t>(*width), static_cast<uint32_t>(*height)};
}

std::optional<std::string> Flags::first(std::string_view name) const {
  for (const auto& [option, value] : options) {
    if (option == name) return value;
  }
  return std::nullopt;
}

std::expected<Flags, Error> flags(Words words, std::string_view a, std::string_view b, std::string_view c) {
  Flags out;
  for (size_t k = 0; k < words.size(); ++k) {
    const std::string& word = words[k];
    // The word after a known option is its value whatever it looks like, so "--role --preset"
    // gives --role the value "--preset".
    if (word == a || word == b || word == c) {
      if (k + 1 == words.size())
        return std::unexpected(Error{Error::Code::MissingValue, fmt::format("{} needs a value", word)});
      out.options.emplace_back(word, words[k + 1]);
      ++k;
    } else if (word.size() > 1 && word.starts_with("--")) {
      return std::unexpected(Error{Error::Code::UnknownOption, fmt::format("unknown option {}", word)});
    } else {
      // Words with a single dash, such as "-x" or "-", land here too.
      out.positional.push_back(word);
    }
  }
  return out;
}

// Standard input is read just when "-" is the single word; "-" among others is plain text. No
// words at all give an empty string, not an error.
std::expected<std::string, Error> content(Words words, const StdinReader& read_stdin) {
  if (words.size() == 1 && words[0] == "-") {
    auto text = read_stdin();
    if (!text) return std::unexpected(Error{Error::Code::Unreadable, "could not read stdin: " + text.error()});
    return std::move(*text);
  }
  return join(words);
}

std::expected<uint64_t, Error> timeout(std::string_view arg) {
  const auto value = whole(arg);
  if (!value) return std::unexpected(Error{Error::Code::BadValue, "timeout must be milliseconds"});
  return *value;
}

std::expected<uint64_t, Error> positive(std::string_view arg) {
  // whole() would accept a leading plus, so it is turned away here first.
  const auto value = arg.starts_with('+') ? std::nullopt : whole(arg);
  if (!value || *value == 0)
    return std::unexpected(Error{Error::Code::BadValue, "line numbers must be positive whole numbers"});
  return *value;
}

std::string join(Words words) {
  std::string out;
  for (size_t k = 0; k < words.size(); ++k) {
    if (k > 0) out += ' ';
    out += words[k];
  }
  return out;
}

std::optional<uint8_t> hex(char byte) {
  if (byte >= '0' && byte <= '9') return static_cast<uint8_t>(byte - '0');
  if (byte >= 'a' && byte <= 'f') return static_cast<uint8_t>(byte - 'a' + 10);
  if (byte >= 'A' && byte <= 'F') return static_cast<uint8_t>(byte - 'A' + 10);
  return std::nullopt;
}

// Walks the text once, taking two to four characters for an escape and one otherwise. An escape
// never yields more bytes than it takes, so the reserved size is enough.
std::string unescape_raw(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t k = 0;
  while (k < text.size()) {
    const char c = text[k];
    // A backslash at the very end has nothing to escape and is kept.
    if (c != '\\' || k + 1 == text.size()) {
      out += c;
      ++k;
      continue;
    }
    const char next = text[k + 1];
    // Zero means that no one-letter escape matched. That is unambiguous because none of them
    // yields a zero byte; \x00 goes through the hex branch below.
    char single = 0;
    switch (next) {
      case '\\':
        single = '\\';
        break;
      case 'e':
        single = '\x1b';
        break;
      case 'n':
        single = '\n';
        break;
      case 'r':
        single = '\r';
        break;
      case 't':
        single = '\t';
        break;
      default:
        break;
    }
    if (single != 0) {
      out += single;
      k += 2;
      continue;
    }
    if (next == 'x' && k + 2 < text.size()) {
      if (const auto high = hex(text[k + 2])) {
        // One hex digit is enough: "\x4g" gives byte 4 and leaves the g, while "\x41" gives 4 * 16
        // + 1 = 65, an "A".
        const auto low = k + 3 < text.size() ? hex(text[k + 3]) : std::nullopt;
        if (low) {
          out += static_cast<char>(*high * 16 + *low);
          k += 4;
        } else {
          out += static_cast<char>(*high);
          k += 3;
        }
        continue;
      }
    }
    // Keeps the backslash and steps over it alone, so the next turn copies the following character
    // as it is: "\q" stays "\q".
    out += '\\';
    ++k;
  }
  return out;
}

}  // namespace korvale_cli::args

namespace korvale_cli::verbs {

std::string usage(std::string_view line) { return fmt::format("usage: korvale {}", line); }

std::string line(std::string_view text) { return fmt::format("{}\n", text); }

}  // namespace korvale_cli::verbs
