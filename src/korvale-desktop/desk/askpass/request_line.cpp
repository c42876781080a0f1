#include "korvale-desktop/desk/askpass/request_line.h"

namespace korvale_desktop::desk::askpass {

bool RequestLine::feed(std::string_view chunk) {
  if (complete_) return true;
  const size_t room = kRequestBytes - text_.size();
  const size_t line_end = chunk.find('\n');
  const size_t take = line_end == std::string_view::npos ? chunk.size() : line_end + 1;
  text_.append(chunk.substr(0, std::min(take, room)));
  complete_ = (line_end != std::string_view::npos && take <= room) || text_.size() == kRequestBytes;
  return complete_;
}

}  // namespace korvale_desktop::desk::askpass
