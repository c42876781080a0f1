#include "korvale-desktop/canvas/agents/approvals/shown_questions.h"

#include <fmt/format.h>

#include "attention/asked_record.h"
#include "attention/frame.h"
#include "attention/lines.h"

namespace korvale_desktop::canvas::agents::approvals {

namespace {

namespace hwa = host_wire::attention;

// Row `r` of the rows, what moves by itself masked as the record's row
// `i` has it masked.
bool shows_row(const hwa::Asked& asked, std::size_t i, const ShownQuestions::Rows& rows, int offset) {
  const auto& row = asked.rows[i];
  const long at = static_cast<long>(row.row) + offset;
  const std::string_view shown =
      at >= 0 && at < static_cast<long>(rows.size()) ? std::string_view(rows[static_cast<std::size_t>(at)]) : "";
  std::vector<attention::LiveSpan> live;
  for (const auto& c : asked.live) live.push_back(attention::LiveSpan{c.row, c.from, c.to});
  return attention::trim_end(attention::masked_row(shown, row.row, live)) ==
         attention::trim_end(attention::masked_record_row(asked, i));
}

bool shows_at(const hwa::Asked& asked, const ShownQuestions::Rows& rows, int offset) {
  for (std::size_t i = 0; i < asked.rows.size(); ++i) {
    if (!shows_row(asked, i, rows, offset)) return false;
  }
  return true;
}

}  // namespace

std::optional<int> ShownQuestions::placed(const hwa::Asked& asked, const Rows& rows) {
  if (asked.rows.empty()) return std::nullopt;
  if (shows_at(asked, rows, 0)) return 0;
  // Another place: a desk whose screen kept more of the history above it,
  // or scrolled a row on since the host read it.
  const int first = asked.rows.front().row;
  std::optional<int> found;
  for (int offset = -first; first + offset + static_cast<int>(asked.rows.size()) <= static_cast<int>(rows.size());
       ++offset) {
    if (offset != 0 && shows_at(asked, rows, offset)) found = offset;
  }
  return found;
}

std::optional<ShownQuestions::Clock::time_point> ShownQuestions::shown_since(const std::deque<Frame>& frames,
                                                                             const hwa::Asked& asked,
                                                                             Clock::time_point pressed_at) const {
  const auto shows = [&](std::size_t i) { return placed(asked, frames[i].rows).has_value(); };
  // Another drawing that passed within kSettle between two that show the
  // question: it stood on.
  const auto passing = [&](std::size_t i) {
    return i + 1 < frames.size() && frames[i + 1].at - frames[i].at < kSettle && shows(i + 1) &&
           (i == 0 || shows(i - 1));
  };
  // The frames shown up to the press, newest first.
  std::size_t k = frames.size();
  while (k > 0 && frames[k - 1].at > pressed_at) --k;
  std::optional<Clock::time_point> since;
  for (std::size_t i = k; i-- > 0;) {
    if (shows(i)) {
      since = frames[i].at;
    } else if (!passing(i)) {
      break;
    }
  }
  return since;
}

Read ShownQuestions::judge(model::NodeId node, const hwa::Asked& asked, const Rows& rows_now,
                           Clock::time_point pressed_at, Clock::time_point now) const {
  const auto seen = shown_.find(node);
  if (seen == shown_.end()) return Read::Unread;
  // The screen shows other than the host read: the host reads it again
  // soon, or it was a drawing passing.
  const auto holding = [&] { return now < pressed_at + kHoldPress ? Read::Drawing : Read::Unread; };
  if (!placed(asked, rows_now)) return holding();
  const auto& frames = seen->second;
  if (frames.empty()) return Read::Unread;
  // Shown at the press, or drawn by output no frame had shown by then:
  // the user could not have read it.
  const auto since = shown_since(frames, asked, pressed_at);
  if (!since) return Read::Unread;
  return pressed_at >= *since + kReadBeforePress ? Read::Stood : Read::Unread;
}

std::optional<ShownQuestions::Clock::duration> ShownQuestions::stood_for(model::NodeId node, const hwa::Asked& asked,
                                                                         Clock::time_point pressed_at) const {
  const auto seen = shown_.find(node);
  if (seen == shown_.end()) return std::nullopt;
  const auto since = shown_since(seen->second, asked, pressed_at);
  if (!since) return std::nullopt;
  return pressed_at > *since ? pressed_at - *since : Clock::duration::zero();
}

std::string ShownQuestions::why_unshown(model::NodeId node, const hwa::Asked& asked,
                                        Clock::time_point pressed_at) const {
  const auto seen = shown_.find(node);
  if (seen == shown_.end() || seen->second.empty()) return "no frame showed its screen";
  const auto& frames = seen->second;
  std::size_t k = frames.size();
  while (k > 0 && frames[k - 1].at > pressed_at) --k;
  if (k == 0) return "no frame showed its screen before the press";
  const Rows& rows = frames[k - 1].rows;
  for (std::size_t i = 0; i < asked.rows.size(); ++i) {
    if (shows_row(asked, i, rows, 0)) continue;
    const std::size_t at = asked.rows[i].row;
    return fmt::format("its last frame before the press showed row {} as \"{}\", where the question reads \"{}\"", at,
                       at < rows.size() ? rows[at] : std::string(), asked.rows[i].text);
  }
  return "its last frame before the press showed the question elsewhere";
}
}  // namespace korvale_desktop::canvas::agents::approvals
