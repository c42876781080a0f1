/*
 * Wraps a build function in an element that runs it on every layout request, keeps the result and
 * paints it, so layout has to come before paint.
 */
#include "ui_kit/component.h"

#include "platform/gui/window.h"

namespace ui_kit {

namespace {

class Deferred : public gui::ElementImpl {
 public:
  explicit Deferred(std::function<gui::Element(gui::Window&, gui::App&)> build) : build_(std::move(build)) {}
  gui::LayoutId request_layout(gui::Window& w) override {
    // A later request replaces the tree, so build_ must be callable repeatedly.
    inner_ = build_(w, w.app());
    return inner_.request_layout(w);
  }
  void paint(gui::Window& w) override { inner_.paint(w); }

 private:
  std::function<gui::Element(gui::Window&, gui::App&)> build_;
  gui::Element inner_;
};

}  // namespace

gui::Element component(std::function<gui::Element(gui::Window&, gui::App&)> build) {
  return gui::Element(std::make_unique<Deferred>(std::move(build)));
}

}  // namespace ui_kit
