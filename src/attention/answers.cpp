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
// How a prompt's footer offers Esc to decline ("tab to amend · esc to
// cancel", "Press enter to confirm or esc to cancel", "Esc to stop").
constexpr std::array kEscOffers = {"esc to cancel"sv, "esc to stop"sv, "esc to reject"sv, "esc to deny"sv};
// The footer with the lines a small terminal wraps it onto.
constexpr std::size_t kFooterLines = 3;

constexpr std::string_view kEsc = "\x1b";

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

// The last lines with words, joined in lower case: where a footer names
// its keys.
std::string footer_of(std::string_view screen) {
  std::vector<std::string_view> kept;
  LinesFromBottom walk(screen);
  while (kept.size() < kFooterLines) {
    const auto line = walk.next();
    if (!line) break;
    if (!bare(*line).empty() && !drawn_line(*line)) kept.push_back(bare(*line));
  }
  std::string joined;
  for (auto it = kept.rbegin(); it != kept.rend(); ++it) joined += lower(*it) + " ";
  return joined;
}

// The prompt offers Esc to decline: an option or its footer names it.
bool offers_esc(std::string_view screen, const ChoiceList& list) {
  const bool option = std::ranges::any_of(list.options, [](const ChoiceOption& o) {
    return begins_with_word(o.text, kDenying) && lower(o.text).find("(esc") != std::string::npos;
  });
  return option || contains_any(footer_of(screen), kEscOffers);
}

std::span<const std::string_view> words_of(bool approve) {
  return approve ? std::span<const std::string_view>(kApproving) : std::span<const std::string_view>(kDenying);
}

std::expected<AnswerPick, AnswerError> pick_from(std::string_view screen, const ChoiceList& list, bool approve) {
  if (!approve && !list.options.empty() && offers_esc(screen, list)) return AnswerPick{.option = "Esc", .key = kEsc};
  if (list.options.empty()) return std::unexpected(AnswerError(AnswerError::Kind::NoChoice));
  const auto& options = list.options;
  const auto answer =
      std::ranges::find_if(options, [&](const ChoiceOption& o) { return begins_with_word(o.text, words_of(approve)); });
  const auto cursor = std::ranges::find_if(options, &ChoiceOption::marked);
  if (cursor == options.end()) {
    // The cursor and the first options are above the screen's top: the
    // first option approves, and its number picks it.
    if (approve && answer == options.end() && list.first_number > 1) return AnswerPick{.option = "1", .key = "1"};
    return std::unexpected(AnswerError(AnswerError::Kind::NoCursor));
  }
  const auto from = static_cast<std::size_t>(cursor - options.begin());
  if (answer == options.end()) {
    // The list goes on past what is drawn: one option on from the chosen
    // one, down from the last drawn and else up, and the screen read again.
    if (approve && list.cut) {
      const bool down = from + 1 == options.size() || from > 0;
      return AnswerPick{.from = from, .to = down ? from + 1 : from - 1, .step = true};
    }
    return std::unexpected(AnswerError(approve ? AnswerError::Kind::NoneApproves : AnswerError::Kind::NoneDenies));
  }
  return AnswerPick{from, static_cast<std::size_t>(answer - options.begin()), std::string(answer->text)};
}

// A notice that asks approval and offers no options: Enter goes on, Esc
// cancels.
std::optional<Answers> notice_answers(std::string_view screen) {
  const auto prompt = choice_prompt(screen);
  if (!prompt || !prompt->dialog || prompt->state != State::NeedsApproval) return std::nullopt;
  return Answers{AnswerPick{.option = "Enter", .key = "\r"}, AnswerPick{.option = "Esc", .key = kEsc}};
}

}  // namespace

AnswerError AnswerError::of_text(std::string_view text) {
  for (const auto kind : {Kind::NoChoice, Kind::NoCursor, Kind::NoneApproves, Kind::NoneDenies}) {
    if (AnswerError(kind).text() == text) return AnswerError(kind);
  }
  return AnswerError(Kind::NoAnswer);
}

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
    case Kind::NoAnswer:
      break;
  }
  return "the screen gives no answer";
}

std::expected<AnswerPick, AnswerError> pick_answer(std::string_view screen, bool approve) {
  if (auto notice = notice_answers(screen)) return approve ? notice->approve : notice->deny;
  return pick_from(screen, choice_options(screen), approve);
}

Answers pick_answers(std::string_view screen) {
  if (auto notice = notice_answers(screen)) return *notice;
  const ChoiceList list = choice_options(screen);
  return Answers{pick_from(screen, list, true), pick_from(screen, list, false)};
}

std::string answer_keys(const AnswerPick& pick, bool app_cursor) {
  if (!pick.key.empty()) return std::string(pick.key);
  const std::string_view down = app_cursor ? "\x1bOB" : "\x1b[B";
  const std::string_view up = app_cursor ? "\x1bOA" : "\x1b[A";
  // A step is one press, up or down: up from the first drawn option its
  // `to` stands before index 0, where counting the presses would not end.
  if (pick.step) return std::string(pick.to == pick.from + 1 ? down : up);
  std::string keys;
  for (std::size_t i = pick.from; i < pick.to; ++i) keys += down;
  for (std::size_t i = pick.to; i < pick.from; ++i) keys += up;
  if (!pick.step) keys += '\r';
  return keys;
}

}  // namespace attention
