/*
 * Keeps the process-wide table of actions by name, with one mutex around each access to it.
 */
#include "platform/gui/action.h"

namespace gui {

// Built on first use, so static registrations in other source files find it ready whatever order
// they run in.
ActionRegistry& ActionRegistry::global() {
  static ActionRegistry registry;
  return registry;
}

// A name registered again replaces the earlier entry. The result is always true; it exists so that
// a static variable's initialiser can make the call.
bool ActionRegistry::add_info(ActionInfo info) {
  std::lock_guard lock(mu_);
  std::string key = info.name;
  actions_.insert_or_assign(std::move(key), std::move(info));
  return true;
}

std::unique_ptr<Action> ActionRegistry::build(std::string_view name) const {
  std::lock_guard lock(mu_);
  auto it = actions_.find(name);
  if (it == actions_.end()) return nullptr;
  // The builder runs with the lock held, so it must not call back into the registry.
  return it->second.build();
}

const ActionInfo* ActionRegistry::find(std::string_view name) const {
  std::lock_guard lock(mu_);
  auto it = actions_.find(name);
  // Map nodes do not move, so the pointer stays good while other names are added.
  return it == actions_.end() ? nullptr : &it->second;
}

std::vector<std::string> ActionRegistry::names() const {
  std::lock_guard lock(mu_);
  std::vector<std::string> out;
  for (auto& [name, info] : actions_) out.push_back(name);
  return out;
}

}  // namespace gui
