#include "platform/ignore/glob.h"

#include <cctype>
#include <cstddef>
#include <cstring>
#include <cstdint>
#include <unordered_map>

namespace ignore::glob {

namespace {

enum class Outcome {
  Match,
  NoMatch,
  // The text ran out: no shorter or longer tail can match either.
  AbortAll,
  // A single "*" met a "/": only an enclosing "**" may still go on.
  AbortToStarStar,
};

bool special(char c) { return c == '*' || c == '?' || c == '[' || c == '\\'; }

bool in_class(std::string_view name, unsigned char c) {
  if (name == "alnum") return std::isalnum(c);
  if (name == "alpha") return std::isalpha(c);
  if (name == "blank") return c == ' ' || c == '\t';
  if (name == "cntrl") return std::iscntrl(c);
  if (name == "digit") return std::isdigit(c);
  if (name == "graph") return std::isgraph(c);
  if (name == "lower") return std::islower(c);
  if (name == "print") return std::isprint(c);
  if (name == "punct") return std::ispunct(c);
  if (name == "space") return std::isspace(c);
  if (name == "upper") return std::isupper(c);
  if (name == "xdigit") return std::isxdigit(c);
  return false;
}

// A cursor over a string that reads '\0' past its end, so the matcher can
// look one or two characters ahead without bounds checks.
struct Cursor {
  std::string_view s;
  std::size_t i = 0;
  char at(std::size_t k = 0) const { return i + k < s.size() ? s[i + k] : '\0'; }
  bool done() const { return i >= s.size(); }
};

// Matches the set that starts just after "[" at `p`, against `c`. Leaves `p`
// on the closing "]". Nothing when the set never closes.
bool match_set(Cursor& p, unsigned char c, bool& malformed) {
  char ch = p.at();
  bool negated = false;
  if (ch == '!' || ch == '^') {
    negated = true;
    ++p.i;
    ch = p.at();
  }
  unsigned char prev = 0;
  bool matched = false;
  for (bool first = true;; first = false) {
    if (!first) {
      prev = static_cast<unsigned char>(ch);
      ++p.i;
      ch = p.at();
      if (ch == ']') break;
    }
    if (p.done()) {
      malformed = true;
      return false;
    }
    if (ch == '\\') {
      ++p.i;
      ch = p.at();
      if (p.done()) {
        malformed = true;
        return false;
      }
      if (c == static_cast<unsigned char>(ch)) matched = true;
    } else if (ch == '-' && prev != 0 && p.at(1) != '\0' && p.at(1) != ']') {
      ++p.i;
      ch = p.at();
      if (ch == '\\') {
        ++p.i;
        ch = p.at();
        if (p.done()) {
          malformed = true;
          return false;
        }
      }
      if (c <= static_cast<unsigned char>(ch) && c >= prev) matched = true;
      ch = '\0';  // a range cannot start another range
    } else if (ch == '[' && p.at(1) == ':') {
      const std::size_t start = p.i + 2;
      const std::size_t end = p.s.find(']', start);
      if (end == std::string_view::npos) {
        malformed = true;
        return false;
      }
      if (end == start || p.s[end - 1] != ':') {
        // Not a class after all: "[" is an ordinary member.
        if (c == '[') matched = true;
      } else {
        const std::string_view name = p.s.substr(start, end - 1 - start);
        if (name != "alnum" && name != "alpha" && name != "blank" && name != "cntrl" && name != "digit" &&
            name != "graph" && name != "lower" && name != "print" && name != "punct" && name != "space" &&
            name != "upper" && name != "xdigit") {
          malformed = true;
          return false;
        }
        if (in_class(name, c)) matched = true;
        p.i = end;
        ch = '\0';
      }
    } else if (c == static_cast<unsigned char>(ch)) {
      matched = true;
    }
  }
  return matched != negated;
}

// What each (pattern place, text place) start has given. A pattern of many
// "*" and "**/" tries the same tails again and again; without this a
// hostile ignore file takes exponential time on one path. Ordinary patterns
// need few tries, so the table is only kept once a match has made many.
struct Memo {
  static constexpr unsigned kTriesBeforeTable = 64;
  unsigned tries = 0;
  std::unordered_map<std::uint64_t, Outcome> known;
};

Outcome match_tail(std::string_view pattern, std::size_t pi, std::string_view text, std::size_t ti, bool pathname,
                   Memo& memo);

Outcome match_from(std::string_view pattern, std::size_t pi, std::string_view text, std::size_t ti, bool pathname,
                   Memo& memo) {
  if (++memo.tries <= Memo::kTriesBeforeTable) return match_tail(pattern, pi, text, ti, pathname, memo);
  const std::uint64_t key = static_cast<std::uint64_t>(pi) * (text.size() + 1) + ti;
  if (auto known = memo.known.find(key); known != memo.known.end()) return known->second;
  const Outcome outcome = match_tail(pattern, pi, text, ti, pathname, memo);
  memo.known.emplace(key, outcome);
  return outcome;
}

Outcome match_tail(std::string_view pattern, std::size_t pi, std::string_view text, std::size_t ti, bool pathname,
                   Memo& memo) {
  Cursor p{pattern, pi};
  Cursor t{text, ti};
  for (; !p.done(); ++p.i, ++t.i) {
    char pc = p.at();
    const char tc = t.at();
    if (t.done() && pc != '*') return Outcome::AbortAll;
    switch (pc) {
      case '\\':
        ++p.i;
        pc = p.at();
        if (p.done() || tc != pc) return Outcome::NoMatch;
        continue;
      case '?':
        if (pathname && tc == '/') return Outcome::NoMatch;
        continue;
      case '[': {
        ++p.i;
        bool malformed = false;
        const bool hit = match_set(p, static_cast<unsigned char>(tc), malformed);
        if (malformed) return Outcome::AbortAll;
        if (!hit || (pathname && tc == '/')) return Outcome::NoMatch;
        continue;
      }
      case '*': {
        const std::size_t star = p.i;
        bool crosses_slash = !pathname;
        ++p.i;
        if (p.at() == '*') {
          while (p.at() == '*') ++p.i;
          const bool starts_segment = star == 0 || pattern[star - 1] == '/';
          const bool ends_segment = p.done() || p.at() == '/' || (p.at() == '\\' && p.at(1) == '/');
          if (pathname && starts_segment && ends_segment) {
            // "**/" may also stand for no folder at all.
            if (p.at() == '/' && match_from(pattern, p.i + 1, text, t.i, pathname, memo) == Outcome::Match) {
              return Outcome::Match;
            }
            crosses_slash = true;
          }
        }
        if (p.done()) {
          if (!crosses_slash && text.find('/', t.i) != std::string_view::npos) return Outcome::NoMatch;
          return Outcome::Match;
        }
        if (!crosses_slash && p.at() == '/') {
          // "*/" matches the rest of this folder name; the slashes then line
          // up and the loop's step moves past both.
          const std::size_t slash = text.find('/', t.i);
          if (slash == std::string_view::npos) return Outcome::NoMatch;
          t.i = slash;
          continue;
        }
        for (;;) {
          if (t.done()) break;
          if (!special(p.at())) {
            // Skip ahead to the next place where the literal after "*" occurs.
            const char want = p.at();
            while (!t.done() && (crosses_slash || t.at() != '/') && t.at() != want) ++t.i;
            if (t.done() || t.at() != want) return Outcome::NoMatch;
          }
          const Outcome rest = match_from(pattern, p.i, text, t.i, pathname, memo);
          if (rest != Outcome::NoMatch) {
            if (!crosses_slash || rest != Outcome::AbortToStarStar) return rest;
          } else if (!crosses_slash && t.at() == '/') {
            return Outcome::AbortToStarStar;
          }
          ++t.i;
        }
        return Outcome::AbortAll;
      }
      default:
        if (tc != pc) return Outcome::NoMatch;
        continue;
    }
  }
  return t.done() ? Outcome::Match : Outcome::NoMatch;
}

}  // namespace

bool matches(std::string_view pattern, std::string_view text, bool pathname) {
  Memo memo;
  return match_tail(pattern, 0, text, 0, pathname, memo) == Outcome::Match;
}

}  // namespace ignore::glob
