#include "bridge_wire/error.h"

#include <fmt/format.h>

#include "bridge_wire/exchange.h"

namespace bridge_wire {

std::string Error::text() const {
  switch (kind_) {
    case Kind::EmptySelector:
      return "selector cannot be empty";
    case Kind::BadRef:
      return fmt::format("invalid element ref {}; expected @e followed by a number", subject_);
    case Kind::BadPoint:
      return fmt::format("invalid point {}", subject_);
    case Kind::ChordWithoutKey:
      return fmt::format("invalid key chord {}; a modifier needs a key", subject_);
    case Kind::ChordNotOneKey:
      return fmt::format("invalid key chord {}; expected one key", subject_);
    case Kind::ReplyCut:
      return fmt::format("{}{}", kReplyNotValid, kBridgeClosed);
    case Kind::ReplyNotValid:
      return fmt::format("{}{}", kReplyNotValid, frame_ ? frame_->text() : std::string());
  }
  return {};
}

}  // namespace bridge_wire
