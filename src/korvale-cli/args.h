#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "bridge_wire/contract.h"
#include "korvale-cli/failure.h"

// The small readers the tool shares. Each gives its result or an Error
// whose text is the one-line message the verb fails with, unchanged:
//
//   auto ms = TRY(args::timeout(words[1]));   // in a verb: fails with "timeout must be milliseconds"
//   if (flags.error().code == args::Error::Code::UnknownOption) ...
namespace korvale_cli::args {

using Words = std::span<const std::string>;

struct Error {
  enum class Code {
    BadValue,       // a value out of its form or range
    MissingValue,   // an option given last, without its value
    UnknownOption,  // a word starting with "--" that no reader takes
    Unreadable,     // standard input could not be read
  };
  Code code = Code::BadValue;
  std::string text;
  friend bool operator==(const Error&, const Error&) = default;
};

// A verb fails with the text alone (TRY, platform/errors/try.h).
inline std::string to_error(std::type_identity<std::string>, Error e) { return std::move(e.text); }
inline Failure to_error(std::type_identity<Failure>, Error e) { return Failure(std::move(e.text)); }

struct Size {
  uint32_t width = 0;
  uint32_t height = 0;
};
// "WxH" (or "WXH"), each side 100 to 8192.
std::expected<Size, Error> size(std::string_view arg);

struct Flags {
  std::vector<std::string> positional;
  std::vector<std::pair<std::string, std::string>> options;  // in order, repeats kept
  // The value of the first occurrence of `name`.
  std::optional<std::string> first(std::string_view name) const;
};
// Splits options with a value ("--name value") from positional words; any
// other word starting with "--" is refused.
std::expected<Flags, Error> flags(Words words, std::string_view a, std::string_view b, std::string_view c);

// The single word "-" reads all of standard input (through `read_stdin`);
// otherwise the words joined by single spaces.
using StdinReader = std::function<std::expected<std::string, std::string>()>;
std::expected<std::string, Error> content(Words words, const StdinReader& read_stdin);

// A decimal whole number: an optional "+" and one or more digits, at most
// `max`; none for anything else (signs, blanks, an empty text).
std::optional<uint64_t> whole(std::string_view text, uint64_t max = UINT64_MAX);
// Milliseconds: an optional "+" and decimal digits within 64 bits.
std::expected<uint64_t, Error> timeout(std::string_view arg);
// A whole number of at least 1, digits only.
std::expected<uint64_t, Error> positive(std::string_view arg);

std::string join(Words words);
std::optional<uint8_t> hex(char byte);
// Raw keystroke escapes: \\ \e \n \r \t \xH \xHH; anything else is kept.
std::string unescape_raw(std::string_view text);

// The links of a new task to earlier ones (not part of its contract).
struct Links {
  std::optional<std::string> rework_of;
  std::optional<std::string> replaces;
};
struct ContractFlags {
  std::optional<bridge_wire::TaskContract> contract;  // present once any term is given
  Links links;
  size_t rest = 0;  // index of the first word left for the prompt
};
// Reads the contract flags at the front of `words` (the words after the
// recipient); stops at the first word that is not one of them.
std::expected<ContractFlags, Error> contract(Words words);

}  // namespace korvale_cli::args

namespace korvale_cli::verbs {

// "usage: korvale <line>".
std::string usage(std::string_view line);
// The text and a line feed.
std::string line(std::string_view text);

}  // namespace korvale_cli::verbs
