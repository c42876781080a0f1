#include "cdp/target.h"

namespace cdp {

std::string finder(const Target&) { return "null"; }
std::string missing(const Target&) { return ""; }

}  // namespace cdp
