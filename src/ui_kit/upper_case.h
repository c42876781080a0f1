// Full upper case, independent of locale, for the few letters shown in
// capitals (avatar initials).
#pragma once

#include <string>
#include <string_view>

namespace ui_kit::unicode {

// A character whose mapping is several characters gives all of them
// (U+00DF becomes "SS"); one without a mapping stays as it is.
std::string upper(std::string_view s);

}  // namespace ui_kit::unicode
