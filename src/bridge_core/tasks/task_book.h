#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include "bridge_core/observer.h"
#include "bridge_core/tasks/tasks.h"

// The layer's task store with what is told of it: whether it is to be
// saved, whether its last save failed, and the task observer with what it
// was told last. Every part that changes a task marks it here.
namespace bridge_core {

class TaskBook {
 public:
  // `store` already resumed for this run.
  explicit TaskBook(tasks::TaskStore store);
  ~TaskBook();
  TaskBook(const TaskBook&) = delete;
  TaskBook& operator=(const TaskBook&) = delete;

  const tasks::TaskStore& store() const { return store_; }
  tasks::TaskStore& store() { return store_; }

  // Marks the store changed: to be saved, and the observer to be told.
  void dirty();
  // Tells the observer, then gives and clears the save-needed flag.
  bool take_dirty();
  void set_unsaved(bool failed) { unsaved_ = failed; }
  bool unsaved() const { return unsaved_; }
  // A change was taken back: the observer hears of it with the next tell.
  void changed() { changed_ = true; }

  // Attaches the observer; the tasks that exist now count as told, and open
  // tasks of earlier runs are reported once as ended with their session.
  void set_observer(std::unique_ptr<observer::TaskObserver> observer, uint64_t now_ms);
  // Reports every task change since the last call.
  void tell();

 private:
  struct Told {
    bool delivered = false;
    bool finished = false;
    bool superseded = false;
    friend bool operator==(const Told&, const Told&) = default;
  };
  static Told told_of(const tasks::TaskRecord& record);
  observer::TaskEvent event(const tasks::TaskRecord& record, observer::TaskEventKind kind, uint64_t at) const;

  tasks::TaskStore store_;
  std::unique_ptr<observer::TaskObserver> observer_;
  std::unordered_map<std::string, Told> told_;
  bool dirty_ = false;
  bool unsaved_ = false;
  bool changed_ = false;
};

}  // namespace bridge_core
