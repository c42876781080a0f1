// The host's answer to a file node's request comes off the wire, and a
// project file's bytes from whoever wrote the file. Any frame body read as
// a files reply maps onto a result or a sentence; any bytes decode to a
// picture within 1600 × 1600 or to a reason.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "host_wire/body.h"
#include "korvale-desktop/canvas/file_nodes/answer.h"
#include "korvale-desktop/canvas/file_nodes/loads/picture.h"

namespace {

namespace fn = korvale_desktop::canvas::file_nodes;

void map_reply(const fn::Answer& answer) {
  (void)fn::listing_of(answer);
  for (const auto& [path, badge] : fn::badges_of(answer)) {
    if (!files::badge_of_letter(files::letter(badge))) std::abort();
  }
  if (auto piece = fn::piece_of(answer); piece && answer && *answer) {
    const auto& bytes = std::get_if<host_wire::files::reply::Bytes>(&**answer);
    if (bytes == nullptr || piece->data.size() > bytes->data.size()) std::abort();
  }
  (void)fn::text_of(answer);
  (void)fn::diff_of(answer);
  (void)fn::done_of(answer);
  (void)fn::written_of(answer, "a.txt");
  (void)fn::note_written_of(answer);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto body = host_wire::read_body(text)) {
    if (const auto* replied = std::get_if<host_wire::body::FilesReplied>(&*body)) {
      map_reply(std::optional<host_wire::files::Reply>(replied->payload));
    }
  }
  if (auto picture = fn::decode_picture(text)) {
    const auto& image = *picture->image;
    if (image.width <= 0 || image.height <= 0) std::abort();
    if (static_cast<std::uint32_t>(image.width) > fn::kPictureSide) std::abort();
    if (static_cast<std::uint32_t>(image.height) > fn::kPictureSide) std::abort();
    if (image.frames.size() != 1 || image.frames[0].size() != size_t(image.width) * size_t(image.height)) std::abort();
    if (picture->pixels.first < static_cast<std::uint32_t>(image.width)) std::abort();
  }
  return 0;
}
