/*
 * Maps each refusal kind to its fixed user text; a value outside the named kinds gives an empty
 * string.
 */
#include "model/error.h"

namespace model {

std::string Error::text() const {
  switch (kind_) {
    case Kind::SlotOutOfRange:
      return "views are kept in slots 1 to 9";
    case Kind::ViewNameTooLong:
      return "Name must be 64 characters or fewer";
    case Kind::NoSuchArrangement:
      return "no such arrangement";
  }
  return {};
}

}  // namespace model
