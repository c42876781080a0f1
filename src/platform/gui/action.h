// Named actions that key bindings produce and elements handle.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

namespace gui {

class Action {
 public:
  virtual ~Action() = default;
  virtual std::string_view name() const = 0;
  virtual std::type_index type() const = 0;
  virtual std::unique_ptr<Action> boxed_clone() const = 0;
};

template <typename Self>
class ActionBase : public Action {
 public:
  std::string_view name() const override { return Self::kName; }
  std::type_index type() const override { return typeid(Self); }
  std::unique_ptr<Action> boxed_clone() const override {
    return std::make_unique<Self>(static_cast<const Self&>(*this));
  }
};

struct ActionInfo {
  std::string name;
  std::string documentation;
  std::function<std::unique_ptr<Action>()> build;
};

// Every action type known to the process, by name. Actions carry no data
// here, so building one from a configuration value ignores the value.
class ActionRegistry {
 public:
  static ActionRegistry& global();

  template <typename A>
  bool add() {
    return add_info(ActionInfo{std::string(A::kName), std::string(A::kDoc),
                               [] { return std::unique_ptr<Action>(std::make_unique<A>()); }});
  }
  bool add_info(ActionInfo info);
  std::unique_ptr<Action> build(std::string_view name) const;
  const ActionInfo* find(std::string_view name) const;
  std::vector<std::string> names() const;

 private:
  mutable std::mutex mu_;
  std::map<std::string, ActionInfo, std::less<>> actions_;
};

}  // namespace gui

// Declares the action NS::NAME, named "NS::NAME", and registers it.
#define GUI_ACTION(NS, NAME, DOC)                                                                         \
  namespace NS {                                                                                          \
  struct NAME : ::gui::ActionBase<NAME> {                                                                 \
    static constexpr std::string_view kName = #NS "::" #NAME;                                             \
    static constexpr std::string_view kDoc = DOC;                                                         \
  };                                                                                                      \
  [[maybe_unused]] static const bool gui_registered_##NAME = ::gui::ActionRegistry::global().add<NAME>(); \
  }
