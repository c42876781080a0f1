/*
 * Stores parsed bindings in registration order and ranks those that fit a pressed key. Parsing
 * happens once in add(), so match() only compares keystrokes and evaluates ready predicates.
 */
#include "platform/gui/keymap.h"

#include <algorithm>

namespace gui {

std::expected<void, Error> Keymap::add(const std::vector<KeyBinding>& bindings) {
  // Entries gather here first, so an early return on a bad binding leaves entries_ untouched.
  std::vector<Entry> fresh;
  for (auto& b : bindings) {
    auto ks = Keystroke::parse(b.keystroke);
    if (!ks) return std::unexpected(ks.error());
    if (!b.action) return std::unexpected(Error::no_action(b.keystroke));
    std::optional<KeyContextPredicate> pred;
    if (!b.context.empty()) {
      auto p = KeyContextPredicate::parse(b.context);
      if (!p) return std::unexpected(p.error());
      pred = *p;
    }
    fresh.push_back({*ks, b.action, pred});
  }
  for (auto& e : fresh) entries_.push_back(std::move(e));
  return {};
}

std::vector<const Action*> Keymap::match(const Keystroke& pressed, const ContextPath& path) const {
  struct Hit {
    int depth;
    size_t order;
    const Action* action;
  };
  std::vector<Hit> hits;
  for (size_t i = 0; i < entries_.size(); ++i) {
    auto& e = entries_[i];
    if (!e.keystroke.matches(pressed)) continue;
    // No context ranks below any matched name, and level with a predicate such as "!Modal" that
    // matched none.
    int depth = -1;
    if (e.predicate) {
      auto d = e.predicate->eval(path);
      if (!d) continue;
      depth = *d;
    }
    // The pointer is borrowed from the entry, which keeps the action alive.
    hits.push_back({depth, i, e.action.get()});
  }
  std::stable_sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) {
    if (a.depth != b.depth) return a.depth > b.depth;
    return a.order > b.order;
  });
  std::vector<const Action*> out;
  for (auto& h : hits) out.push_back(h.action);
  return out;
}

std::vector<Keystroke> Keymap::bindings_for(std::string_view action_name) const {
  std::vector<Keystroke> out;
  for (auto& e : entries_) {
    // Contexts are not looked at, so keystrokes limited to other places are listed too.
    if (e.action->name() == action_name) out.push_back(e.keystroke);
  }
  return out;
}

}  // namespace gui
