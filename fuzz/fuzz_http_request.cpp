// Any byte sequence as a request one of this computer's listeners reads
// (the first byte picks the piece size of each read and the head budget):
// nothing may crash; a head that reads is a strict HTTP/1.x request line
// and token header names; a body is refused with both framings, a length
// read is digits alone and a chunk size starts with one; a refusal is 400
// or 413.
#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/http/request_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t piece = static_cast<size_t>(data[0] % 7) + 1;
  const size_t budget = (data[0] & 0x80) != 0 ? 64 : 16'384;
  constexpr size_t kLimit = 4096;
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  size_t at = 0;
  http::RequestReader reader(
      [&](char* buffer, size_t room) -> ssize_t {
        const size_t n = std::min({room, piece, bytes.size() - at});
        std::memcpy(buffer, bytes.data() + at, n);
        at += n;
        return static_cast<ssize_t>(n);
      },
      budget);
  const auto head = reader.head();
  if (!head) {
    if (http::status_of(head.error()) != 400) std::abort();
    return 0;
  }
  const std::string_view first = bytes.substr(0, bytes.find("\r\n"));
  if (first.size() > budget) std::abort();
  if (!first.ends_with(" HTTP/1.1") && !first.ends_with(" HTTP/1.0")) std::abort();
  if (!first.starts_with(head->method + " " + head->target + " ")) std::abort();
  for (const auto& [name, value] : head->headers) {
    if (name.empty() || name.find_first_of(" \t:") != std::string::npos) std::abort();
    for (const char c : name) {
      if (c >= 'A' && c <= 'Z') std::abort();
    }
  }
  const size_t head_end = at;
  const auto body = reader.body(*head, kLimit);
  const auto length = head->header("content-length");
  const bool both = length && head->header("transfer-encoding");
  if (both && (body || at != head_end)) std::abort();  // refused before any byte of a body
  if (!body) {
    const int status = http::status_of(body.error());
    if (status != 400 && status != 413) std::abort();
    return 0;
  }
  if (body->size() > kLimit) std::abort();
  if (length && !both && !head->header("transfer-encoding")) {
    if (length->empty() || length->find_first_not_of("0123456789") != std::string_view::npos) std::abort();
  }
  // A chunked body read: its first size line starts with a digit.
  const auto coding = head->header("transfer-encoding");
  std::string coding_lower(coding.value_or(""));
  std::transform(coding_lower.begin(), coding_lower.end(), coding_lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (coding_lower.find("chunked") != std::string::npos && !length) {
    const size_t first_chunk = bytes.find("\r\n\r\n") + 4;
    if (first_chunk < bytes.size() &&
        std::string_view("0123456789abcdefABCDEF").find(bytes[first_chunk]) == std::string_view::npos) {
      std::abort();
    }
  }
  return 0;
}
