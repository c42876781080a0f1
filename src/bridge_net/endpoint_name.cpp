#include "bridge_net/endpoint_name.h"

#include <openssl/sha.h>

namespace bridge_net {

std::string endpoint_name(std::string_view workspace, std::string_view canvas, std::string_view layer) {
  std::string input;
  input.reserve(workspace.size() + canvas.size() + layer.size() + 2);
  input.append(workspace).push_back('\0');
  input.append(canvas).push_back(':');
  input.append(layer);
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(input.data()), input.size(), digest);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string name = "w-";
  for (int i = 0; i < 16; ++i) {
    name += kHex[digest[i] >> 4];
    name += kHex[digest[i] & 15];
  }
  return name + ".sock";
}

}  // namespace bridge_net
