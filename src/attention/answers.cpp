#include "attention/answers.h"

#include <algorithm>
#include <array>
#include <span>
#include <vector>

#include "attention/lines.h"
#include "attention/screen_rules.h"

namespace attention {
namespace {

using namespace std::string_view_literals;

constexpr std::array kApproving = {"yes"sv, "allow"sv, "approve"sv, "proceed"sv, "accept"sv};
constexpr std::array kDenying = {"no"sv, "deny"sv, "reject"sv, "decline"sv, "don't"sv, "do not"sv, "cancel"sv};

// The words begin with one of these as a whole word ("No," and "No" but
// not "Nothing").
bool begins_with_word(std::string_view words, std::span<const std::string_view> starts) {
  const std::string folded = lower(words);
  for (const auto start : starts) {
    if (!folded.starts_with(start)) continue;
    if (folded.size() == start.size()) return true;
    const char next = folded[start.size()];
    if (!(next >= 'a' && next <= 'z') && !(next >= '0' && next <= '9')) return true;
  }
  return false;
}

}  // namespace

std::expected<AnswerPick, std::string> pick_answer(std::string_view screen, bool approve) {
  const std::vector<ChoiceOption> options = choice_options(screen);
  if (options.empty()) return std::unexpected("the screen shows no choice to answer");
  const auto cursor = std::ranges::find_if(options, &ChoiceOption::marked);
  if (cursor == options.end()) return std::unexpected("the screen does not show which option is chosen");
  const auto answer = std::ranges::find_if(options, [&](const ChoiceOption& o) {
    return begins_with_word(o.text, approve ? std::span<const std::string_view>(kApproving) : std::span<const std::string_view>(kDenying));
  });
  if (answer == options.end()) {
    return std::unexpected(approve ? "the screen does not show which option approves"
                                   : "the screen does not show which option denies");
  }
  return AnswerPick{static_cast<std::size_t>(cursor - options.begin()), static_cast<std::size_t>(answer - options.begin()),
                    answer->text};
}

std::string answer_keys(const AnswerPick& pick, bool app_cursor) {
  const std::string_view down = app_cursor ? "\x1bOB" : "\x1b[B";
  const std::string_view up = app_cursor ? "\x1bOA" : "\x1b[A";
  std::string keys;
  for (std::size_t i = pick.from; i < pick.to; ++i) keys += down;
  for (std::size_t i = pick.to; i < pick.from; ++i) keys += up;
  keys += '\r';
  return keys;
}

}  // namespace attention
