#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Pictures decoded from bytes someone else wrote (a file, a browser's
// screenshot, the clipboard): the size is read from the header first and
// the caller refuses it before any pixel is decoded, so a forged header
// never makes the decoder allocate or spend what it claims; a decode whose
// size differs from its header is refused too.
//
//   auto rgba = pictures::decode_rgba(bytes, [](auto w, auto h) -> std::optional<std::string> {
//     if (std::uint64_t(w) * h > kLimit) return "too many pixels";
//     return std::nullopt;
//   });
namespace korvale_desktop::desk::pictures {

struct Rgba {
  int width = 0;
  int height = 0;
  // width × height pixels, 4 bytes each (red, green, blue, alpha).
  std::unique_ptr<unsigned char, void (*)(void*)> data{nullptr, [](void*) {}};
};

// Given the header's width and height (both at least 1): a refusal text, or
// nothing to go on.
using SizeCheck = std::function<std::optional<std::string>(int width, int height)>;

// Fails with the decoder's reason (not a format known here, damaged
// pixels), the check's refusal, or a size that differs from the header's.
std::expected<Rgba, std::string> decode_rgba(std::string_view bytes, const SizeCheck& check);

// RGBA bytes to the 0xAARRGGBB words images are drawn from.
std::vector<std::uint32_t> to_argb(const unsigned char* rgba, std::size_t pixels);

}  // namespace korvale_desktop::desk::pictures
