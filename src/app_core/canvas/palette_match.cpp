#include "app_core/canvas/palette_match.h"

#include <algorithm>

#include "files/project.h"
#include "platform/text/utf8.h"

namespace app_core::canvas::palette {

namespace {

constexpr int32_t kWordStart = 9;
constexpr int32_t kInsideWord = 1;
constexpr int32_t kAdjacent = 5;
constexpr size_t kLengthCap = 9;

// The text lower-cased and cut into characters; bytes that are not UTF-8
// count as one character each, so no input is refused.
std::vector<char32_t> lowered(std::string_view text) {
  const std::string lower = files::lower_case(text);
  std::vector<char32_t> out;
  out.reserve(lower.size());
  size_t at = 0;
  while (at < lower.size()) {
    const text::Decoded d = text::decode(lower, at);
    out.push_back(d.code_point);
    at += d.length;
  }
  return out;
}

// The points of the greedy match from `start`; none when the query runs
// out of text first.
std::optional<int32_t> points_from(const std::vector<char32_t>& query, const std::vector<char32_t>& text,
                                   const std::vector<bool>& word_start, size_t start) {
  int32_t points = word_start[start] ? kWordStart : kInsideWord;
  size_t next = 1;
  size_t previous = start;
  for (size_t p = start + 1; p < text.size() && next < query.size(); ++p) {
    if (text[p] != query[next]) continue;
    points += word_start[p] ? kWordStart : kInsideWord;
    if (previous + 1 == p) points += kAdjacent;
    previous = p;
    ++next;
  }
  if (next < query.size()) return std::nullopt;
  return points;
}

bool run_at(const std::vector<char32_t>& phrase, const std::vector<char32_t>& text, size_t at) {
  if (at + phrase.size() > text.size()) return false;
  for (size_t i = 0; i < phrase.size(); ++i) {
    const char32_t want = phrase[i];
    const char32_t have = text[at + i];
    if (want == U' ' ? !text::is_space(have) : want != have) return false;
  }
  return true;
}

// How the query as typed, its blanks kept as one each, lies in the text:
// a run from a word start beats a run inside a word, which beats the
// letters scattered.
int32_t tier(std::string_view query_text, const std::vector<char32_t>& text, const std::vector<bool>& word_start) {
  std::vector<char32_t> phrase;
  for (const char32_t c : lowered(query_text)) {
    if (!text::is_space(c)) {
      phrase.push_back(c);
    } else if (!phrase.empty() && phrase.back() != U' ') {
      phrase.push_back(U' ');
    }
  }
  if (!phrase.empty() && phrase.back() == U' ') phrase.pop_back();
  int32_t best = 0;
  for (size_t at = 0; at < text.size() && best < 2; ++at) {
    if (run_at(phrase, text, at)) best = std::max(best, word_start[at] ? 2 : 1);
  }
  return best;
}

}  // namespace

std::optional<int32_t> score(std::string_view query_text, std::string_view text_text) {
  std::vector<char32_t> query = lowered(query_text);
  std::erase_if(query, [](char32_t c) { return text::is_space(c); });
  if (query.empty()) return 0;
  const std::vector<char32_t> text = lowered(text_text);
  if (text.empty()) return std::nullopt;
  std::vector<bool> word_start(text.size());
  for (size_t p = 0; p < text.size(); ++p) word_start[p] = p == 0 || !text::is_letter_or_digit(text[p - 1]);
  std::optional<int32_t> best;
  for (size_t s = 0; s < text.size(); ++s) {
    if (text[s] != query[0]) continue;
    if (auto points = points_from(query, text, word_start, s); points && (!best || *points >= *best)) best = points;
  }
  if (!best) return std::nullopt;
  return tier(query_text, text, word_start) * kTierStep + 10 * *best -
         static_cast<int32_t>(std::min(text.size(), kLengthCap));
}

std::vector<size_t> rank(std::string_view query, std::span<const std::string> texts) {
  std::vector<std::pair<int32_t, size_t>> kept;
  for (size_t i = 0; i < texts.size(); ++i) {
    if (auto s = score(query, texts[i])) kept.emplace_back(*s, i);
  }
  std::sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) {
    return a.first != b.first ? a.first > b.first : a.second < b.second;
  });
  std::vector<size_t> out;
  out.reserve(kept.size());
  for (const auto& [s, i] : kept) out.push_back(i);
  return out;
}

}  // namespace app_core::canvas::palette
