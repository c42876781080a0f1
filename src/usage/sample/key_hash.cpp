#include "usage/sample/key_hash.h"

#include <array>
#include <initializer_list>
#include <cstring>
#include <span>
#include <string>

#include "platform/hash/siphash.h"

namespace usage {
namespace {

// Keys are short ids: they are fed from the stack, only a long one from the
// heap, so a digest costs no allocation.
constexpr size_t kOnStack = 256;

uint64_t digest_of(std::initializer_list<std::string_view> texts) {
  size_t size = 0;
  for (std::string_view t : texts) size += t.size() + 1;
  std::array<char, kOnStack> stack;
  std::string heap;
  char* fed = stack.data();
  if (size > stack.size()) {
    heap.resize(size);
    fed = heap.data();
  }
  char* at = fed;
  for (std::string_view t : texts) {
    if (!t.empty()) std::memcpy(at, t.data(), t.size());
    at += t.size();
    *at++ = '\xFF';
  }
  return hash::siphash13(std::as_bytes(std::span(fed, size)));
}

}  // namespace

uint64_t key_hash(std::string_view text) { return digest_of({text}); }

uint64_t key_hash(std::string_view first, std::string_view second) { return digest_of({first, second}); }

}  // namespace usage
