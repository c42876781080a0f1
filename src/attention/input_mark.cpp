#include "attention/input_mark.h"

#include "attention/lines.h"

namespace attention {

void InputMark::typed(const Frame& frame) {
  marked_ = true;
  shift_ = frame.shift;
  rows_.clear();
  for (const auto row : lines(frame.text)) rows_.emplace_back(trim_end(row));
}

std::optional<std::size_t> InputMark::top_written(const Frame& frame) const {
  if (!marked_) return 0;
  const std::vector<std::string_view> now = lines(frame.text);
  for (std::size_t r = 0; r < now.size(); ++r) {
    const std::string_view shown = trim_end(now[r]);
    const std::int64_t then = frame.shift + static_cast<std::int64_t>(r) - shift_;
    const std::string_view before =
        then >= 0 && then < static_cast<std::int64_t>(rows_.size()) ? std::string_view(rows_[then]) : std::string_view();
    if (shown == before) continue;
    // What the key echoed after the row's own text, or the row cleared: no
    // new words.
    if (shown.empty() || (!before.empty() && shown.starts_with(before))) continue;
    return r;
  }
  return std::nullopt;
}

}  // namespace attention
