/*
 * Turns a contract's relative terms (minutes, further hand-offs) into absolute ones (a deadline, a
 * highest round) and back into relative wording for the recipient. chain() does the first against
 * the parent's record; format() does the second from the delivery and a round limit passed beside
 * it. Because the stored limits are absolute, taking the smaller of two is enough to hold a child
 * within its parent's terms. No state is kept and no clock is read here: callers pass the time in.
 */
#include "bridge_core/contracts.h"

#include <fmt/format.h>

#include <algorithm>

#include "bridge_wire/rules.h"

namespace bridge_core::contracts {
namespace {

constexpr uint64_t kMsPerMinute = 60'000;

// An unset side means no limit, so the set one wins: none and 5 give 5, 3 and 5 give 3. The result
// is unset only when both sides are.
template <typename T>
std::optional<T> smaller(std::optional<T> a, std::optional<T> b) {
  if (a && b) return std::min(*a, *b);
  return a ? a : b;
}

// The heading is written only when items follow it. Each section brings its own blank line in
// front, so callers can append them in any combination.
void append_section(std::string& body, std::string_view heading, const std::vector<std::string>& items) {
  if (items.empty()) return;
  body += "\n\n";
  body += heading;
  for (const auto& item : items) {
    body += "\n- ";
    body += item;
  }
}

}  // namespace

std::optional<std::string> validate(const bridge_wire::TaskContract& contract) {
  auto checked = bridge_wire::check_contract(contract);
  if (!checked) return std::move(checked.error().message);
  return std::nullopt;
}

std::string RoundLimitReached::text() const {
  return fmt::format(
      "task {0} may be handed on at most {1} time(s) and this would be hand-off {2}; finish it yourself and "
      "report with: korvale result {0} \"Done: <summary>\"",
      task, limit, round);
}

// The parent's limit is tested before the new contract is read, so a contract can tighten a chain
// but not extend it.
std::expected<Chain, RoundLimitReached> chain(const tasks::TaskRecord* parent,
                                              const std::optional<bridge_wire::TaskContract>& contract,
                                              uint64_t now_ms) {
  Chain c;
  std::optional<uint32_t> inherited_limit;
  std::optional<uint64_t> inherited_deadline;
  if (parent) {
    // Past 2^32 - 1 hand-offs the round stays where it is; no chain gets there.
    c.round = parent->delivery.round == UINT32_MAX ? UINT32_MAX : parent->delivery.round + 1;
    c.parent = parent->delivery.id;
    inherited_limit = parent->round_limit;
    inherited_deadline = parent->delivery.deadline_ms;
    // The limit is the highest round allowed, not a count of rounds left. With a limit of 2, a
    // parent at round 1 gives round 2, which passes; a parent at round 2 gives 3, which is
    // refused.
    if (inherited_limit && c.round > *inherited_limit) {
      return std::unexpected(RoundLimitReached{parent->delivery.id, *inherited_limit, c.round});
    }
  }
  std::optional<uint32_t> own_limit;
  std::optional<uint64_t> own_deadline;
  if (contract) {
    if (contract->max_rounds) {
      // max_rounds counts from this task on, so round 1 with max_rounds 2 gives a limit of 3. The
      // sum is made in 64 bits and capped before narrowing, or a large one would wrap to a small
      // limit.
      own_limit = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{c.round} + *contract->max_rounds, UINT32_MAX));
    }
    if (contract->budget && contract->budget->minutes) {
      own_deadline = now_ms + uint64_t{*contract->budget->minutes} * kMsPerMinute;
    }
  }
  c.round_limit = smaller(own_limit, inherited_limit);
  c.deadline_ms = smaller(own_deadline, inherited_deadline);
  return c;
}

std::string format(const bridge_wire::TaskDelivery& delivery, std::string_view sender_label,
                   std::optional<uint32_t> round_limit) {
  std::string body = delivery.prompt;
  if (delivery.rework_of) body += fmt::format("\n\nThis redoes or fixes task {}.", *delivery.rework_of);
  if (delivery.replaces) body += fmt::format("\n\nThis replaces task {}, which was stopped.", *delivery.replaces);
  if (delivery.contract) {
    const auto& c = *delivery.contract;
    append_section(body, "Done when:", c.acceptance);
    if (c.handoff) {
      append_section(body, "Start from these files:", c.handoff->files);
      append_section(body, "Already decided (do not reopen):", c.handoff->decisions);
    }
  }
  std::vector<std::string> terms;
  if (delivery.deadline_ms) {
    // The span runs from the task's creation, not from the moment of typing. A deadline at or
    // before creation counts as 0, since the unsigned subtraction would wrap.
    const uint64_t span =
        *delivery.deadline_ms > delivery.created_at_ms ? *delivery.deadline_ms - delivery.created_at_ms : 0;
    // Rounds up, so a started minute counts: 90,000 ms gives (90,000 + 59,999) / 60,000 = 2.
    const uint64_t minutes = (span + kMsPerMinute - 1) / kMsPerMinute;
    terms.push_back(fmt::format("Time budget: {} minute(s); after that the task fails.", minutes));
  }
  if (delivery.contract && delivery.contract->budget && delivery.contract->budget->tokens) {
    terms.push_back(fmt::format("Token budget: about {} tokens.", *delivery.contract->budget->tokens));
  }
  if (round_limit) {
    // Round 1 under a limit of 3 leaves 2 hand-offs. The strict test also keeps the unsigned
    // subtraction from wrapping when the round is at or past the limit.
    if (delivery.round < *round_limit) {
      terms.push_back(fmt::format("You may hand this on with `korvale ask`, at most {} more time(s).",
                                  *round_limit - delivery.round));
    } else {
      terms.push_back("Do not hand this on: do the work yourself.");
    }
  }
  if (!terms.empty()) {
    body += "\n\n";
    for (size_t i = 0; i < terms.size(); ++i) {
      if (i) body += '\n';
      body += terms[i];
    }
  }
  // The body goes in as an argument, not as part of the format string, so braces in a prompt are
  // copied as plain text.
  return fmt::format(
      "[korvale] Task {0} from {1}:\n\n{2}\n\nWhen finished, report back with: korvale result {0} \"Done: <summary>\"   "
      "(if it failed: korvale result --failed {0} \"Failed: <why>\").\nOnly `korvale result` completes this task; messaging the "
      "sender with `korvale ask` does not.",
      delivery.id, sender_label, body);
}

}  // namespace bridge_core::contracts
