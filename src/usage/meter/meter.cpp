/*
 * Stores incoming usage records and answers questions about them by walking what is stored; no
 * totals are kept between calls. record() sorts each record into one of three stores, and for
 * costs and limits keeps one reading per run or window. The queries are const and recompute from
 * those stores each time. Samples and session costs overlap, so session() leaves out samples that
 * a reported run already covers before adding the run's own counts.
 */
#include "usage/meter/meter.h"

#include <algorithm>
#include <cstdint>
#include <unordered_set>

namespace usage::meter {
namespace {

size_t mix(size_t seed, size_t v) { return seed ^ (v + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2)); }

// Absent first, then byte order.
bool account_less(const std::optional<std::string>& a, const std::optional<std::string>& b) {
  // With one side absent, the answer is true just when a is the absent one. Two absent accounts
  // give false both ways, as a sort's comparison must for equal items.
  if (!a || !b) return !a && b;
  return *a < *b;
}

// Saturating, so a run reported at the edge of the time range covers up to
// the edge instead of wrapping around.
int64_t plus(int64_t a, int64_t b) {
  int64_t out = 0;
  // A sum can overflow only when both operands have the same sign, so the sign of b tells which
  // end was passed.
  if (__builtin_add_overflow(a, b, &out)) return b > 0 ? INT64_MAX : INT64_MIN;
  return out;
}

int64_t floor_hour(int64_t ms) {
  int64_t rem = ms % 3'600'000;
  // C++ remainders take the dividend's sign, so times before 1970 need a shift to round down: -1
  // gives rem -1, then 3,599,999, and the result is -3,600,000 instead of 0.
  if (rem < 0) rem += 3'600'000;
  return ms - rem;
}

}  // namespace

size_t SessionIdHash::operator()(const SessionId& id) const noexcept {
  return mix(std::hash<Agent>{}(id.agent), std::hash<std::string>{}(id.session));
}

size_t LimitIdHash::operator()(const LimitId& id) const noexcept {
  size_t h = mix(std::hash<Agent>{}(id.agent), std::hash<uint64_t>{}(id.window_minutes));
  // An absent account still mixes in a fixed value. Should a present account hash alike, the map's
  // equality check keeps the two apart.
  return id.account ? mix(h, std::hash<std::string>{}(*id.account)) : mix(h, 1);
}

void Meter::record(Record record) {
  if (auto* sample = record.get<UsageSample>()) {
    samples.push_back(std::move(*sample));
  } else if (auto* cost = record.get<SessionCost>()) {
    // Runs of a session are keyed by their start, so a later report of the same run finds the
    // earlier one. The key copies the session before the cost is moved away.
    auto& runs = session_costs[SessionId{cost->agent, cost->session}];
    auto it = runs.find(cost->start_ms);
    if (it == runs.end()) {
      runs.emplace(cost->start_ms, std::move(*cost));
    } else if (it->second.end_ms <= cost->end_ms) {
      // On equal ends the later recorded reading wins, so the order of records matters for ties.
      it->second = std::move(*cost);
    }
  } else if (auto* limit = record.get<RateLimit>()) {
    LimitId id{limit->agent, limit->account, limit->window_minutes};
    auto it = rate_limits.find(id);
    if (it == rate_limits.end()) {
      rate_limits.emplace(std::move(id), std::move(*limit));
    } else if (it->second.at_ms <= limit->at_ms) {
      it->second = std::move(*limit);
    }
  }
}

void Meter::extend(std::vector<Record> records) {
  for (Record& r : records) record(std::move(r));
}

void Meter::prune(int64_t cutoff_ms) {
  // A sample stamped exactly at the cutoff stays. Pruning also shapes claude_windows(), which
  // starts from the earliest sample left: with samples at 10:30, 14:00 and 15:30 the last falls in
  // a 15:00 window, but without the first it falls in one opened at 14:00.
  std::erase_if(samples, [&](const UsageSample& s) { return s.at_ms < cutoff_ms; });
}

std::vector<const RateLimit*> Meter::limits(int64_t now_ms) const {
  std::vector<const RateLimit*> out;
  for (const auto& [id, limit] : rate_limits) {
    // A limit that resets exactly at now_ms is already left out. The pointers lead into the map,
    // so a newer reading of the same window changes what they show.
    if (!limit.resets_at_ms || *limit.resets_at_ms > now_ms) out.push_back(&limit);
  }
  std::stable_sort(out.begin(), out.end(), [](const RateLimit* a, const RateLimit* b) {
    if (a->agent != b->agent) return a->agent < b->agent;
    if (a->account != b->account) return account_less(a->account, b->account);
    return a->window_minutes < b->window_minutes;
  });
  return out;
}

std::vector<Window> Meter::claude_windows(int64_t now_ms) const {
  // The samples by account. There are a handful of accounts and samples
  // in a row mostly share one, so the short list is searched from the
  // last group that took one: the usage panel asks on every frame.
  struct Group {
    const std::optional<std::string>* account;
    std::vector<const UsageSample*> samples;
  };
  std::vector<Group> groups;
  size_t last = 0;
  for (const UsageSample& s : samples) {
    if (s.agent != Agent::ClaudeCode || s.at_ms > now_ms) continue;
    // The size check comes first because `groups` is empty for the first sample.
    if (last >= groups.size() || *groups[last].account != s.account) {
      last = 0;
      while (last < groups.size() && *groups[last].account != s.account) ++last;
      // A failed search leaves `last` at the old size, which is the index the new group gets.
      if (last == groups.size()) groups.push_back(Group{&s.account, {}});
    }
    groups[last].samples.push_back(&s);
  }
  // Absent account first in std::optional's own order, then byte order.
  std::ranges::sort(groups, [](const Group& a, const Group& b) { return *a.account < *b.account; });
  std::vector<Window> out;
  for (auto& [account_of, group] : groups) {
    const std::optional<std::string>& account = *account_of;
    std::stable_sort(group.begin(), group.end(),
                     [](const UsageSample* a, const UsageSample* b) { return a->at_ms < b->at_ms; });
    std::optional<Window> current;
    size_t first = 0;  // the current window's first sample in `group`
    for (size_t i = 0; i < group.size(); ++i) {
      const UsageSample* s = group[i];
      if (s->tokens.total() == 0) continue;
      // Windows are half open: a sample at end_ms starts the next one. Assigning a new Window also
      // discards the earlier window's tokens, so just the latest survives the loop.
      if (!current || s->at_ms >= current->end_ms) {
        current = Window{};
        current->start_ms = floor_hour(s->at_ms);
        current->end_ms = current->start_ms + kWindowMs;
        first = i;
      }
      current->tokens = Tokens::add(current->tokens, s->tokens);
    }
    if (!current || current->end_ms <= now_ms) continue;
    // Only the window still open is shown: only its calls are counted.
    current->account = account;
    std::unordered_set<std::string_view> seen;
    for (size_t i = first; i < group.size(); ++i) {
      const UsageSample* s = group[i];
      if (s->tokens.total() == 0) continue;
      // The empty test comes before the insert, so samples without a key add one call each instead
      // of collapsing into one. The views point into `samples`, which stays unchanged here.
      if (s->detail.key.empty() || seen.insert(s->detail.key).second) ++current->calls;
    }
    out.push_back(std::move(*current));
  }
  return out;
}

Tokens Meter::total(const std::function<bool(const UsageSample&)>& wanted) const {
  Tokens sum;
  for (const UsageSample& s : samples) {
    if (wanted(s)) sum = Tokens::add(sum, s.tokens);
  }
  return sum;
}

Tokens Meter::session(Agent agent, std::string_view session) const {
  const std::map<int64_t, SessionCost>* runs = nullptr;
  if (auto it = session_costs.find(SessionId{agent, std::string(session)}); it != session_costs.end()) {
    runs = &it->second;
  }
  auto covered = [&](int64_t at_ms) {
    if (runs == nullptr) return false;
    for (const auto& [start, run] : *runs) {
      // A run with start 0 covers no samples, but its counts are still added below. Both slack
      // edges are inclusive.
      if (run.start_ms != 0 && at_ms >= plus(run.start_ms, -kRunSlackMs) && at_ms <= plus(run.end_ms, kRunSlackMs))
        return true;
    }
    return false;
  };
  Tokens sum;
  for (const UsageSample& s : samples) {
    if (s.agent == agent && s.session == session && !covered(s.at_ms)) sum = Tokens::add(sum, s.tokens);
  }
  if (runs != nullptr) {
    for (const auto& [start, run] : *runs) {
      for (const auto& [model, tokens] : run.models) sum = Tokens::add(sum, tokens);
    }
  }
  return sum;
}

std::optional<double> Meter::session_cost(Agent agent, std::string_view session) const {
  auto it = session_costs.find(SessionId{agent, std::string(session)});
  // No reported run gives nullopt, which callers can tell from runs that cost 0.
  if (it == session_costs.end()) return std::nullopt;
  double sum = 0;
  for (const auto& [start, run] : it->second) sum += run.cost_usd;
  return sum;
}

std::string_view base_model(std::string_view model) {
  const size_t open = model.find('[');
  // A "[" together with a final "]" means the bracket closes after it opens, so the cut is at the
  // first "[" even with several pairs. The view shares the argument's storage.
  if (open != std::string_view::npos && model.ends_with(']')) return model.substr(0, open);
  return model;
}

}  // namespace usage::meter
