#include "term/effects.h"

namespace term {

void Collector::title(std::string text) {
  std::lock_guard lock(effects_->mutex);
  effects_->effects.title = std::move(text);
}

void Collector::clipboard(std::string text) {
  std::lock_guard lock(effects_->mutex);
  effects_->effects.clipboard = std::move(text);
}

void Collector::reply(std::string_view bytes) {
  std::lock_guard lock(effects_->mutex);
  effects_->effects.reply.append(bytes);
}

void Collector::bell() {
  std::lock_guard lock(effects_->mutex);
  effects_->effects.bell = true;
}

}  // namespace term
