#pragma once

#include <functional>
#include <utility>
#include <vector>

// A part of the main window made after parts that need it: each of those
// hears it once, when the window has made it, instead of holding its slot.
// The window fires every one before the window's first frame.
//
//   later.projects.hear([this](ProjectAdder& projects) { projects_ = &projects; });
//   sections.projects.emplace(...);
//   later.projects.made(*sections.projects);
namespace korvale_desktop::workbench {

template <typename Part>
class PartMade {
 public:
  void hear(std::function<void(Part&)> heard) { heard_.push_back(std::move(heard)); }
  // The part is made: every part that heard is told, once.
  void made(Part& part) {
    for (auto& heard : std::exchange(heard_, {})) heard(part);
  }

 private:
  std::vector<std::function<void(Part&)>> heard_;
};

}  // namespace korvale_desktop::workbench
