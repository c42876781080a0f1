#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The text handling every attention rule shares: lines of a screen text,
// Unicode white space and lower case, cuts by characters.
namespace attention {

// The lines of a text: cut at each line feed, a carriage return right before
// a line feed left out, no extra empty line after a final line feed. The
// lines are slices of the text.
std::vector<std::string_view> lines(std::string_view text);

// The same lines walked from the bottom up, one at a time, so that rules that
// look only at the bottom of a screen do not cut the whole of it.
class LinesFromBottom {
 public:
  explicit LinesFromBottom(std::string_view text);
  std::optional<std::string_view> next();

 private:
  std::string_view text_;
  std::size_t end_;  // one past the end of the next line to give
  bool done_;
};

// Without Unicode white space (the White_Space property) at the named end.
std::string_view trim(std::string_view text);
std::string_view trim_start(std::string_view text);
std::string_view trim_end(std::string_view text);

// Full Unicode lower case; invalid bytes pass unchanged.
std::string lower(std::string_view text);

// The first `n` characters (Unicode scalar values) of the text.
std::string_view first_chars(std::string_view text, std::size_t n);
std::size_t char_count(std::string_view text);

// The lines joined with a line feed between them.
std::string join_lines(const std::vector<std::string_view>& lines);

// The part after the last "/" or "\" (the whole text without one).
std::string_view file_name_of(std::string_view path);

}  // namespace attention
