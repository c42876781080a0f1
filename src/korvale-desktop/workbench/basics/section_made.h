#pragma once

#include <functional>
#include <utility>
#include <vector>

// A section of the main window made after sections that need it: each of
// those hears it once, when the window has made it, instead of holding its
// slot.
// The window fires every one before the window's first frame.
//
//   later.projects.hear([this](ProjectAdder& projects) { projects_ = &projects; });
//   sections.projects.emplace(...);
//   later.projects.made(*sections.projects);
namespace korvale_desktop::workbench {

template <typename Section>
class SectionMade {
 public:
  void hear(std::function<void(Section&)> heard) { heard_.push_back(std::move(heard)); }
  // The section is made: every section that heard is told, once.
  void made(Section& section) {
    for (auto& heard : std::exchange(heard_, {})) heard(section);
  }

 private:
  std::vector<std::function<void(Section&)>> heard_;
};

}  // namespace korvale_desktop::workbench
