#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "attention/frame.h"

// What a program has written since the last key was typed into its
// terminal (by the user or by Korvale): the screen as it stood at the key,
// and which rows of a later frame differ from it. A question drawn without
// a dialog is every row written since, so the line that asks and the
// action above it are one question, and an earlier question answered by
// that key is never part of the next. A row that only grew by what the key
// echoed after it ("… (y/n) y") was written before.
//
//   mark.typed(frame_at_the_key);
//   const auto top = mark.top_written(frame_now);  // none: nothing new
namespace attention {

class InputMark {
 public:
  void typed(const Frame& frame);
  // The first row of `frame` written since the last key; the screen's top
  // when no key was ever typed; none when nothing was written since.
  std::optional<std::size_t> top_written(const Frame& frame) const;
  // Whether screen row `row` of `frame` was written since the last key (so
  // it may answer what was typed); true when no key was ever typed.
  bool written_since(const Frame& frame, std::size_t row) const;
  // How many rows showed this text (trimmed) at the last key, wherever they
  // stood: a line the screen shows no more of since was not written anew,
  // though a program moved it.
  std::size_t shown_at_key(std::string_view row) const;

 private:
  bool marked_ = false;
  std::vector<std::string> rows_;  // the rows at the key, trimmed
  std::int64_t shift_ = 0;
};

}  // namespace attention
