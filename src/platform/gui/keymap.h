// Key bindings: a keystroke, the action it produces and the key context it is
// limited to.
#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/gui/action.h"
#include "platform/gui/error.h"
#include "platform/gui/key_context.h"
#include "platform/gui/keystroke.h"

namespace gui {

// What callers hand to App::bind_keys.
struct KeyBinding {
  template <typename A>
  KeyBinding(std::string keystroke, A action, std::string context = {})
      : keystroke(std::move(keystroke)), action(std::make_shared<A>(std::move(action))), context(std::move(context)) {}
  KeyBinding(std::string keystroke, std::shared_ptr<const Action> action, std::string context = {})
      : keystroke(std::move(keystroke)), action(std::move(action)), context(std::move(context)) {}

  std::string keystroke;
  std::shared_ptr<const Action> action;
  std::string context;  // a predicate; empty means anywhere
};

class Keymap {
 public:
  // All or nothing: a bad keystroke or predicate adds none of the bindings.
  std::expected<void, Error> add(const std::vector<KeyBinding>& bindings);

  // Actions bound to the keystroke whose context holds on the path, the
  // deepest match first and, among equals, the later registration first.
  std::vector<const Action*> match(const Keystroke& pressed, const ContextPath& path) const;
  // The keystrokes that produce an action of this name (for hints).
  std::vector<Keystroke> bindings_for(std::string_view action_name) const;
  size_t size() const { return entries_.size(); }

 private:
  struct Entry {
    Keystroke keystroke;
    std::shared_ptr<const Action> action;
    std::optional<KeyContextPredicate> predicate;
  };
  std::vector<Entry> entries_;
};

}  // namespace gui
