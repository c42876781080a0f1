#include "attention/answers.h"

#include <algorithm>
#include <array>
#include <optional>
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

std::string AnswerError::text() const {
  switch (kind_) {
    case Kind::NoChoice:
      return "the screen shows no choice to answer";
    case Kind::NoCursor:
      return "the screen does not show which option is chosen";
    case Kind::NoneApproves:
      return "the screen does not show which option approves";
    case Kind::NoneDenies:
      return "the screen does not show which option denies";
  }
  return "the screen gives no answer";
}

namespace {

std::expected<AnswerPick, AnswerError> pick_from(const std::vector<ChoiceOption>& options, bool approve) {
  if (options.empty()) return std::unexpected(AnswerError(AnswerError::Kind::NoChoice));
  const auto cursor = std::ranges::find_if(options, &ChoiceOption::marked);
  if (cursor == options.end()) return std::unexpected(AnswerError(AnswerError::Kind::NoCursor));
  const auto answer = std::ranges::find_if(options, [&](const ChoiceOption& o) {
    return begins_with_word(o.text, approve ? std::span<const std::string_view>(kApproving) : std::span<const std::string_view>(kDenying));
  });
  if (answer == options.end()) {
    return std::unexpected(AnswerError(approve ? AnswerError::Kind::NoneApproves : AnswerError::Kind::NoneDenies));
  }
  AnswerPick pick{static_cast<std::size_t>(cursor - options.begin()), static_cast<std::size_t>(answer - options.begin()),
                   answer->text};
  // An option that names Esc ("No, and tell Copilot what to do differently
  // (Esc to stop)") is answered by it: the option itself may be a field for
  // what to do instead, which Enter does not take empty.
  if (!approve && lower(answer->text).find("(esc") != std::string::npos) pick.key = "\x1b";
  return pick;
}

// A notice that asks approval and offers no options: Enter goes on, Esc
// cancels.
std::optional<Answers> notice_answers(std::string_view screen) {
  const auto prompt = choice_prompt(screen);
  if (!prompt || !prompt->dialog || prompt->state != State::NeedsApproval) return std::nullopt;
  return Answers{AnswerPick{.option = "Enter", .key = "\r"}, AnswerPick{.option = "Esc", .key = "\x1b"}};
}

}  // namespace

std::expected<AnswerPick, AnswerError> pick_answer(std::string_view screen, bool approve) {
  if (auto notice = notice_answers(screen)) return approve ? notice->approve : notice->deny;
  return pick_from(choice_options(screen), approve);
}

Answers pick_answers(std::string_view screen) {
  if (auto notice = notice_answers(screen)) return *notice;
  const std::vector<ChoiceOption> options = choice_options(screen);
  return Answers{pick_from(options, true), pick_from(options, false)};
}

std::string answer_keys(const AnswerPick& pick, bool app_cursor) {
  if (!pick.key.empty()) return std::string(pick.key);
  const std::string_view down = app_cursor ? "\x1bOB" : "\x1b[B";
  const std::string_view up = app_cursor ? "\x1bOA" : "\x1b[A";
  std::string keys;
  for (std::size_t i = pick.from; i < pick.to; ++i) keys += down;
  for (std::size_t i = pick.to; i < pick.from; ++i) keys += up;
  keys += '\r';
  return keys;
}

}  // namespace attention
