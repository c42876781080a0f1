/*
 * Turns changes in the task store into observer events by comparing each record with a small
 * summary of what was last told about it. Callers change records through store() and mark that
 * with dirty() or changed(). The next tell() then walks all records, sends what is new and updates
 * told_. Saving has its own flag, which take_dirty() clears after telling, so tell() alone leaves
 * a save pending.
 */
#include "bridge_core/tasks/task_book.h"

#include <unordered_set>
#include <utility>
#include <vector>

namespace bridge_core {

namespace bw = bridge_wire;

TaskBook::TaskBook(tasks::TaskStore store) : store_(std::move(store)) {}
TaskBook::~TaskBook() = default;

void TaskBook::dirty() {
  dirty_ = true;
  changed_ = true;
}

bool TaskBook::take_dirty() {
  tell();
  return std::exchange(dirty_, false);
}

TaskBook::Told TaskBook::told_of(const tasks::TaskRecord& r) {
  return Told{r.delivery.delivered_at_ms.has_value(), r.result.has_value(), r.delivery.superseded_by.has_value()};
}

observer::TaskEvent TaskBook::event(const tasks::TaskRecord& r, observer::TaskEventKind kind, uint64_t at) const {
  return observer::TaskEvent{r.delivery, r.forwarded_from, r.forwarded_to, std::move(kind), at};
}

void TaskBook::set_observer(std::unique_ptr<observer::TaskObserver> observer, uint64_t now_ms) {
  std::unordered_map<std::string, Told> told;
  // An inactive or null observer starts with nothing told.
  if (observer && observer->active()) {
    for (const auto& r : store_.records) told[r.delivery.id] = told_of(r);
  }
  told_ = std::move(told);
  observer_ = std::move(observer);
  std::vector<std::string> ended;
  for (const auto& r : store_.records) {
    if (!store_.current(r) && !r.result && !r.session_ended_reported) ended.push_back(r.delivery.id);
  }
  std::vector<observer::TaskEvent> events;
  for (const auto& id : ended) {
    auto& r = *store_.find_mut(id);
    // Set even with no observer attached, so the task is not collected again at a later attach.
    // The event goes out directly below because Told has no field for it and tell() would not
    // notice.
    r.session_ended_reported = true;
    events.push_back(event(r, observer::kind::SessionEnded{}, now_ms));
  }
  if (events.empty()) return;
  dirty();
  if (!observer_) return;
  for (const auto& e : events) observer_->task_event(e);
}

void TaskBook::tell() {
  if (!std::exchange(changed_, false) || !observer_) return;
  if (!observer_->active()) {
    // Once the observer is active again, the next marked change reports each stored record from
    // Created on.
    told_.clear();
    return;
  }
  for (const auto& r : store_.records) {
    const auto old = told_.find(r.delivery.id);
    const Told now = told_of(r);
    const bool known = old != told_.end();
    if (known && old->second == now) continue;
    std::vector<observer::TaskEvent> events;
    if (!known) events.push_back(event(r, observer::kind::Created{}, r.delivery.created_at_ms));
    if (now.delivered && (!known || !old->second.delivered)) {
      events.push_back(
          event(r, observer::kind::Delivered{r.typed}, r.delivery.delivered_at_ms.value_or(r.delivery.created_at_ms)));
    }
    if (now.superseded && (!known || !old->second.superseded)) {
      const std::string& by = *r.delivery.superseded_by;
      const auto* newer = store_.find(by);
      events.push_back(
          event(r, observer::kind::Superseded{by}, newer ? newer->delivery.created_at_ms : r.delivery.created_at_ms));
    }
    if (now.finished && (!known || !old->second.finished)) {
      const uint64_t at = r.result->completed_at_ms;
      // A cancel reason outweighs the result's state: a Failed result with reason Budget is told
      // as OverBudget, not as Finished.
      if (r.cancel_reason == tasks::CancelReason::Budget) {
        events.push_back(event(r, observer::kind::OverBudget{}, at));
      } else if (r.cancel_reason) {
        events.push_back(event(r, observer::kind::Cancelled{*r.cancel_reason}, at));
      } else {
        events.push_back(event(r, observer::kind::Finished{r.result->state == bw::TaskState::Failed, r.lost}, at));
      }
    }
    for (const auto& e : events) observer_->task_event(e);
    // Comes after the last use of `old`, as inserting may rehash the map and invalidate that
    // iterator.
    told_[r.delivery.id] = now;
  }
  // Each record has an entry by now, so a larger map means some records are gone: 5 told against 4
  // stored leaves one to drop.
  if (told_.size() > store_.records.size()) {
    std::unordered_set<std::string_view> kept;
    for (const auto& r : store_.records) kept.insert(r.delivery.id);
    std::erase_if(told_, [&](const auto& entry) { return !kept.contains(entry.first); });
  }
}

}  // namespace bridge_core
