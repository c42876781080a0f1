#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "term/notify.h"

namespace term {

// What one chunk of output produced besides the change of the screen.
struct TermEffects {
  std::string reply;  // bytes to write back to the program, in order
  std::vector<notify::Notification> notifications;
  std::optional<std::string> title;      // the last title set during the chunk
  std::optional<std::string> clipboard;  // the last clipboard store during the chunk
  bool bell = false;
};

// The sink shared by a model and its `Collector`.
struct EffectSink {
  std::mutex mutex;
  TermEffects effects;
};

// The event listener of the emulator core: each event lands in the sink.
class Collector {
 public:
  explicit Collector(std::shared_ptr<EffectSink> effects) : effects_(std::move(effects)) {}

  void title(std::string text);
  void clipboard(std::string text);
  void reply(std::string_view bytes);
  void bell();

 private:
  std::shared_ptr<EffectSink> effects_;
};

}  // namespace term
