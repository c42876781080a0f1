#include "bridge_wire/frame.h"

namespace bridge_wire {

std::string FrameError::text() const {
  if (kind == Kind::Frame) return std::string(kFrameErrorText);
  return std::string(kJsonErrorPrefix) + json.text();
}

}  // namespace bridge_wire
