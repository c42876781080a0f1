#pragma once

#include <string>
#include <string_view>

namespace term::paste {

// The bytes that paste `text` into a terminal: line ends become carriage
// returns; with bracketed paste the text, cleared of ESC characters so it
// cannot end the bracket early, stands between ESC [200~ and ESC [201~.
std::string encode_paste(std::string_view text, bool bracketed);

}  // namespace term::paste
