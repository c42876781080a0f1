#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/text/utf8.h"
#include "usage_stats/attribute/ms_arithmetic.h"
#include "usage_stats/attribute/world.h"

// The choices behind World::binding and World::role, over the facts of one
// session or one peer in storage order: the world's own lookups scan for
// them, a whole attribution run groups them first.
namespace usage_stats::attribute::internal {

// The latest at or before the time (the later stored on equal times), else
// the earliest up to ten minutes after it (the earlier stored).
template <class Bindings>
std::optional<FoundBinding> choose_binding(const Bindings& same_session, int64_t at_ms) {
  const facts::Binding* before = nullptr;
  const facts::Binding* after = nullptr;
  for (const facts::Binding* b : same_session) {
    if (b->at_ms <= at_ms) {
      if (!before || b->at_ms >= before->at_ms) before = b;
    } else if (ms_after(at_ms, b->at_ms) <= static_cast<uint64_t>(kBackfillMs) && (!after || b->at_ms < after->at_ms)) {
      after = b;
    }
  }
  if (before) {
    return FoundBinding{before, before->source == facts::BindingSource::Launch ? BindingBy::Launch : BindingBy::Hook};
  }
  if (after) return FoundBinding{after, BindingBy::Backfill};
  return std::nullopt;
}

// The role of the latest peer fact at or before the time (the later stored
// on equal times), else of the earliest (the earlier stored).
template <class Peers>
std::optional<std::string> choose_role(const Peers& same_peer, int64_t at_ms) {
  const facts::Peer* before = nullptr;
  const facts::Peer* after = nullptr;
  for (const facts::Peer* p : same_peer) {
    if (p->at_ms <= at_ms) {
      if (!before || p->at_ms >= before->at_ms) before = p;
    } else if (!after || p->at_ms < after->at_ms) {
      after = p;
    }
  }
  const facts::Peer* chosen = before ? before : after;
  if (!chosen) return std::nullopt;
  if (chosen->role) {
    const std::string_view trimmed = text::trim(*chosen->role);
    if (!trimmed.empty()) return std::string(trimmed);
  }
  return chosen->orchestrator ? "Orchestrator" : "No role";
}

}  // namespace usage_stats::attribute::internal
