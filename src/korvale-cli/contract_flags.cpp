// The contract flags between a task's recipient and its prompt.
#include <fmt/format.h>

#include "korvale-cli/args.h"
#include "platform/errors/try.h"
#include "platform/json/reader.h"

namespace korvale_cli::args {
namespace {

// A new flag needs an entry here, a row in kFlags and a case in the switch of contract().
enum class Flag {
  DoneWhen,
  Minutes,
  Tokens,
  MaxRounds,
  File,
  Decision,
  Reroute,
  Rework,
  Replaces
};

struct FlagName {
  std::string_view word;
  Flag flag;
};

// Words are matched whole, so "--minutes=5" is not a flag and ends the reading.
constexpr FlagName kFlags[] = {
    {"--done-when", Flag::DoneWhen},   {"--minutes", Flag::Minutes}, {"--tokens", Flag::Tokens},
    {"--max-rounds", Flag::MaxRounds}, {"--file", Flag::File},       {"--decision", Flag::Decision},
    {"--reroute", Flag::Reroute},      {"--rework", Flag::Rework},   {"--replaces", Flag::Replaces},
};

// An empty result is how contract() finds where the prompt begins.
std::optional<Flag> flag_of(std::string_view word) {
  for (const auto& f : kFlags) {
    if (f.word == word) return f.flag;
  }
  return std::nullopt;
}

}  // namespace

// Budget and handoff are gathered on the side and attached at the end only if one of their flags
// came up, so their absence stays visible to the caller. The first bad value ends the call with
// its Error, and nothing read so far is returned.
std::expected<ContractFlags, Error> contract(Words words) {
  bridge_wire::TaskContract terms;
  bridge_wire::TaskBudget budget;
  bridge_wire::Handoff handoff;
  bool any_term = false;
  bool any_budget = false;
  bool any_handoff = false;
  ContractFlags out;

  size_t k = 0;
  while (k < words.size()) {
    const std::string& word = words[k];
    const auto flag = flag_of(word);
    if (!flag) break;
    // The one flag without a value, so it is handled before the check below; otherwise a final
    // --reroute would be refused for lacking one.
    if (*flag == Flag::Reroute) {
      terms.reroute = true;
      any_term = true;
      ++k;
      continue;
    }
    if (k + 1 == words.size())
      return std::unexpected(Error{Error::Code::MissingValue, fmt::format("{} needs a value", word)});
    // Taken without a look at its form, so a value may itself start with "--". Moving k past both
    // words here lets the cases below use continue safely.
    const std::string& value = words[k + 1];
    k += 2;

    // A count of `noun`: malformed, or well formed and too large for its term.
    const auto count = [&](std::string_view noun, uint64_t max) -> std::expected<uint64_t, Error> {
      // Read against the full 64 bits and compared with max afterwards, which keeps the two
      // messages apart: for --minutes, 4294967296 is too large, but 18446744073709551616 counts as
      // malformed.
      const auto n = whole(value);
      if (!n)
        return std::unexpected(Error{Error::Code::BadValue, fmt::format("{} takes a whole number of {}", word, noun)});
      if (*n > max) return std::unexpected(Error{Error::Code::BadValue, fmt::format("{} is too large", word)});
      return *n;
    };
    const auto task_id = [&]() -> std::expected<std::string, Error> {
      // Only the prefix is checked; the rest of the id is passed on as given.
      if (!value.starts_with("task-")) {
        return std::unexpected(Error{Error::Code::BadValue, fmt::format("{} takes a task id (task-\u2026), not {}",
                                                                        word, json::debug_quoted(value))});
      }
      return value;
    };

    switch (*flag) {
      case Flag::DoneWhen:
        terms.acceptance.push_back(value);
        break;
      case Flag::Minutes: {
        auto n = TRY(count("minutes", UINT32_MAX));
        budget.minutes = static_cast<uint32_t>(n);
        any_budget = true;
        break;
      }
      case Flag::Tokens: {
        auto n = TRY(count("tokens", UINT64_MAX));
        budget.tokens = n;
        any_budget = true;
        break;
      }
      case Flag::MaxRounds: {
        // Goes straight into the terms, so it needs no flag of its own beyond any_term.
        auto n = TRY(count("rounds", UINT32_MAX));
        terms.max_rounds = static_cast<uint32_t>(n);
        break;
      }
      case Flag::File:
        handoff.files.push_back(value);
        any_handoff = true;
        break;
      case Flag::Decision:
        handoff.decisions.push_back(value);
        any_handoff = true;
        break;
      case Flag::Rework: {
        auto id = TRY(task_id());
        // A repeated flag overwrites the earlier id, unlike --file and --decision, which append.
        out.links.rework_of = id;
        // Inside the switch, continue goes on with the while loop and so skips any_term below.
        continue;  // a link, not a term
      }
      case Flag::Replaces: {
        auto id = TRY(task_id());
        out.links.replaces = id;
        continue;
      }
      // Not reached, as the loop deals with this flag above; the case keeps the switch complete.
      case Flag::Reroute:
        break;
    }
    any_term = true;
  }

  // With links alone, or no flags, the contract stays empty.
  if (any_term) {
    if (any_budget) terms.budget = budget;
    if (any_handoff) terms.handoff = handoff;
    out.contract = std::move(terms);
  }
  // Equals words.size() when the flags use up the words, which means an empty prompt. For
  // "--minutes 10 check" it is 2.
  out.rest = k;
  return out;
}

}  // namespace korvale_cli::args
