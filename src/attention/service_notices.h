#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// What an agent's screen says when its model service turns it away: the
// notice that it is at a usage limit, or the line that says it retries a
// call that failed (a connection refused, a server error, a rate limit it
// waits out). Like the other screen rules they keep no state and look only
// at the bottom of the screen.
//
//   if (auto notice = attention::find_limit_notice(screen)) hold(notice->text);
//   if (auto retry = attention::retry_notice(screen)) show(retry->words);
namespace attention {

struct LimitNotice {
  // The notice as a person reads it: the line that says so with the lines a
  // narrow terminal wrapped it onto, joined by a space, at most 200
  // characters.
  std::string text;
  // Lines with words below it. An old notice only climbs as later output
  // comes under it; a new one stands lower than the one before.
  std::size_t below = 0;
  std::size_t row = 0;  // the line it starts on
};

// The lowest usage-limit notice among the last 12 lines with words: a line
// with "limit" and one of "reached", "hit your", "exceeded", "resets",
// "reset at", "will reset", "try again", or with "quota" and one of
// "exhausted your", "quota exceeded", "exceeded your", or one that says
// what a notice of a limit says where its first line is cut ("purchase
// more credits"); in lower case, wrapped lines joined.
std::optional<LimitNotice> find_limit_notice(std::string_view screen);

struct RetryNotice {
  // What failed, in the program's words, without its spinner and without
  // the countdown that follows ("Connection refused — a firewall or proxy
  // may be blocking it (ECONNREFUSED)"); at most 200 characters.
  std::string words;
  // The service refuses it for a limit (a rate limit, a usage limit, a
  // quota): it waits out the limit and the user can do the same or move it
  // to another account.
  bool limit = false;
};

// The line near the bottom that says the program retries ("· retrying in
// 12s · attempt 7/10", "Retrying in 2s (Attempt 3/10)", "Retrying..."),
// with the line it runs on from, as the program shows it while it waits
// to try again: nothing under it but the program's prompt and footer.
std::optional<RetryNotice> retry_notice(std::string_view screen);

// The words of a notice without the spinner or bullet a program draws in
// front ("■ ", "⎿  ", "✻ ") and without separators left at its end.
std::string_view notice_words(std::string_view text);

// The words of a limit notice for its agent's status: those before the
// countdown of a retry it shows ("Rate limit reached. Cooling down...
// Retrying in 5s" says "Rate limit reached. Cooling down..."), which
// changes every second.
std::string_view limit_words(std::string_view notice);

}  // namespace attention
