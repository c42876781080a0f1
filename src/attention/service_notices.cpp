#include "attention/service_notices.h"

#include <algorithm>
#include <array>
#include <vector>

#include "attention/lines.h"
#include "attention/screen_rules.h"

namespace attention {

namespace {

using namespace std::string_view_literals;

constexpr std::array kLimitWords = {"reached"sv,  "hit your"sv,   "exceeded"sv, "resets"sv,
                                    "reset at"sv, "will reset"sv, "try again"sv};
constexpr std::array kQuotaWords = {"exhausted your"sv, "quota exceeded"sv, "exceeded your"sv};
// What a notice says of a usage limit in the lines a small terminal leaves
// of it (Codex's, whose first line with "usage limit" is above the top).
constexpr std::array kLimitPhrases = {"purchase more"sv};
// Lines a notice never starts on: the prompts a program echoes ("› usage
// limit").
constexpr std::array kPromptMarks = {"\u203A"sv, "\u276F"sv, ">"sv};
// How programs say they try a failed call again.
constexpr std::array kRetryWords = {"retrying"sv, "reconnecting"sv};
// What a failed call refused for a limit says.
constexpr std::array kRefusedForALimit = {"rate limit"sv, "usage limit"sv, "quota"sv};

// A usage-limit notice sits above the composer and footer, which take six
// lines or more in a narrow terminal, and wraps there over several lines.
constexpr std::size_t kLimitLines = 12;
constexpr std::size_t kNoticeWrapLines = 3;
constexpr std::size_t kNoticeChars = 200;
// Under a retry line a program shows only its prompt and footer: four lines
// with words at most (Gemini CLI's hint, composer and two footer lines).
constexpr std::size_t kRetryBelow = 5;
constexpr std::size_t kRetryLines = 8;

bool worded(std::string_view line) { return !bare(line).empty() && !drawn_line(line); }

bool echoed_prompt(std::string_view line) {
  return std::ranges::any_of(kPromptMarks, [&](std::string_view mark) { return bare(line).starts_with(mark); });
}

bool has_letters(std::string_view text) {
  return std::ranges::any_of(text, [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); });
}

// The line goes on a sentence from the line before: it starts in lower case.
bool goes_on(std::string_view line) {
  const std::string_view t = trim(line);
  return !t.empty() && t.front() >= 'a' && t.front() <= 'z';
}

// A web address at the end of `line` goes on on `next`, where a narrow
// terminal wrapped it: the line's last word is an address cut after its
// "://", or after a "/" with the next line going on in lower case
// ("https://chatgpt.com/" over "settings/usage"), or cut anywhere when the
// next line's first word is a path of its own ("es/tos-privacy/"); that
// word made of what an address holds.
bool address_goes_on(std::string_view line, std::string_view next) {
  const std::size_t blank = line.rfind(' ');
  const std::string_view last = blank == std::string_view::npos ? line : line.substr(blank + 1);
  if (last.find("://") == std::string_view::npos || next.empty()) return false;
  const std::string_view first = next.substr(0, next.find(' '));
  const bool address_like = std::ranges::all_of(first, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("-._~/?#%&=+:@()[],;").find(c) != std::string_view::npos;
  });
  if (!address_like) return false;
  const bool lower_first =
      (first.front() >= 'a' && first.front() <= 'z') || (first.front() >= '0' && first.front() <= '9');
  return last.ends_with("://") || first.find('/') != std::string_view::npos || (last.ends_with('/') && lower_first);
}

// Lines joined by a blank, as a person reads them; an address a narrow
// terminal cut goes on without one.
void join_on(std::string& text, std::string_view line) {
  if (!text.empty() && !address_goes_on(text, line)) text += ' ';
  text += line;
}

// A notice whose opening lines are above the screen's top (or were drawn
// over) starts in the middle of a sentence ("pro), visit …", "(https://…
// /pro), visit …", "visit …"): from its first clause that is whole, after an
// ellipsis that says words come before it.
std::string from_whole_clause(std::string text) {
  if (text.empty()) return text;
  const char c = text.front();
  if (!((c >= 'a' && c <= 'z') || c == '(' || c == ')')) return text;
  const std::size_t cut = std::min(text.find(", "), text.find(". "));
  std::string_view rest = text;
  if (cut != std::string::npos && !trim(rest.substr(cut + 2)).empty()) rest = trim(rest.substr(cut + 2));
  return "\u2026" + std::string(rest);
}

std::size_t worded_below(const std::vector<std::string_view>& all, std::size_t last) {
  std::size_t below = 0;
  for (std::size_t k = last + 1; k < all.size(); ++k) below += worded(all[k]) ? 1 : 0;
  return below;
}

// Where the first word of retrying starts in the text (ASCII letters of
// either case), or npos.
std::size_t retry_word(std::string_view text) {
  std::string folded(text);
  for (char& c : folded) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  std::size_t at = std::string_view::npos;
  for (const auto word : kRetryWords) at = std::min(at, folded.find(word));
  return at;
}

}  // namespace

std::string_view limit_words(std::string_view notice) {
  const std::string_view words = notice_words(notice.substr(0, retry_word(notice)));
  return has_letters(words) ? words : notice_words(notice);
}

std::string_view notice_words(std::string_view text) {
  text = trim(text);
  const std::size_t blank = text.find(' ');
  if (blank != std::string_view::npos && blank > 0 && blank <= 4 && char_count(text.substr(0, blank)) == 1 &&
      !(static_cast<unsigned char>(text.front()) < 0x80 &&
        ((text.front() >= 'a' && text.front() <= 'z') || (text.front() >= 'A' && text.front() <= 'Z') ||
         (text.front() >= '0' && text.front() <= '9')))) {
    text = trim(text.substr(blank + 1));
  }
  for (bool again = true; again && !text.empty();) {
    again = false;
    for (const std::string_view end : {"\u00B7"sv, "-"sv, "\u2014"sv, ","sv, ";"sv, ":"sv}) {
      if (text.ends_with(end)) {
        text = trim(text.substr(0, text.size() - end.size()));
        again = true;
      }
    }
  }
  return text;
}

std::optional<LimitNotice> find_limit_notice(std::string_view screen) {
  const std::vector<std::string_view> all = lines(screen);
  const auto filled = [&](std::size_t i) { return !bare(all[i]).empty(); };
  std::size_t looked = 0;
  for (std::size_t i = all.size(); i-- > 0 && looked < kLimitLines;) {
    if (!filled(i)) continue;
    ++looked;
    const std::string folded_line = lower(all[i]);
    if (folded_line.find("limit") == std::string::npos && folded_line.find("quota") == std::string::npos &&
        !contains_any(folded_line, kLimitPhrases)) {
      continue;
    }
    if (echoed_prompt(all[i])) continue;
    // The notice as a person reads it, which a narrow terminal wraps: up
    // over the lines it goes on a sentence from (its opening words may be
    // lines above the one found, "You've hit your usage limit" above
    // "settings/usage to purchase more credits"), down to the next blank or
    // drawn line.
    const auto wraps_on = [&](std::size_t k) { return filled(k) && !drawn_line(all[k]) && !echoed_prompt(all[k]); };
    std::size_t first = i;
    while (first > 0 && i - first < kNoticeWrapLines && goes_on(all[first]) && wraps_on(first - 1)) --first;
    std::size_t last = i;
    while (last + 1 < all.size() && last - i < kNoticeWrapLines && wraps_on(last + 1)) ++last;
    std::string notice;
    for (std::size_t k = first; k <= last; ++k) join_on(notice, bare(all[k]));
    // Its first line at the top, or right under other words: its start may
    // be cut. Under a blank line it starts where it starts.
    if (first == 0 || filled(first - 1)) notice = from_whole_clause(std::move(notice));
    const std::string folded = lower(notice);
    const bool limit = folded.find("limit") != std::string::npos && contains_any(folded, kLimitWords);
    const bool quota = folded.find("quota") != std::string::npos && contains_any(folded, kQuotaWords);
    if (limit || quota || contains_any(folded, kLimitPhrases))
      return LimitNotice{std::string(first_chars(notice, kNoticeChars)), worded_below(all, last), first};
  }
  return std::nullopt;
}

std::optional<RetryNotice> retry_notice(std::string_view screen) {
  const std::vector<std::string_view> all = lines(screen);
  std::size_t looked = 0;
  for (std::size_t i = all.size(); i-- > 0 && looked < kRetryLines;) {
    if (!worded(all[i])) continue;
    ++looked;
    const std::size_t at = retry_word(bare(all[i]));
    if (at == std::string::npos) continue;
    if (worded_below(all, i) > kRetryBelow) return std::nullopt;
    // The message runs on to this line from the one above: a sentence that
    // goes on in lower case, or "Retrying..." on a line of its own.
    std::size_t first = i;
    while (first > 0 && i - first < 2 && worded(all[first - 1]) &&
           (goes_on(bare(all[first])) || (first == i && at == 0))) {
      --first;
    }
    std::string message;
    for (std::size_t k = first; k <= i; ++k) join_on(message, bare(all[k]));
    std::string_view words = notice_words(std::string_view(message).substr(0, retry_word(message)));
    if (!has_letters(words)) words = {};
    // "Reconnecting..." says what it does, the line under it (a detail
    // "└ Connection failed: …") what failed.
    if (words.empty() && i + 1 < all.size()) {
      const std::string_view detail = trim(all[i + 1]);
      if (detail.starts_with("\u2514") || detail.starts_with("\u23BF")) words = notice_words(detail);
    }
    if (words.empty()) words = notice_words(message);
    return RetryNotice{std::string(first_chars(words, kNoticeChars)), contains_any(lower(words), kRefusedForALimit)};
  }
  return std::nullopt;
}

}  // namespace attention
