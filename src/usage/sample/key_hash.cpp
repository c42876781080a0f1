#include "usage/sample/key_hash.h"

#include <span>
#include <string>

#include "platform/hash/siphash.h"

namespace usage {

uint64_t key_hash(std::string_view text) {
  std::string fed(text);
  fed.push_back('\xFF');
  return hash::siphash13(std::as_bytes(std::span(fed)));
}

uint64_t key_hash(std::string_view first, std::string_view second) {
  std::string fed;
  fed.reserve(first.size() + second.size() + 2);
  fed.append(first);
  fed.push_back('\xFF');
  fed.append(second);
  fed.push_back('\xFF');
  return hash::siphash13(std::as_bytes(std::span(fed)));
}

}  // namespace usage
