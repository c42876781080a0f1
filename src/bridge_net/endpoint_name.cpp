/*
 * Hashes the three parts into one short name of fixed length, so long parts never lengthen the
 * socket's file name.
 */
#include "bridge_net/endpoint_name.h"

#include <span>

#include "platform/hash/sha256.h"
#include "platform/text/hex.h"

namespace bridge_net {

std::string endpoint_name(std::string_view workspace, std::string_view canvas, std::string_view layer) {
  std::string input;
  input.reserve(workspace.size() + canvas.size() + layer.size() + 2);
  // The zero byte keeps workspace "ab" with canvas "c" apart from "a" with "bc".
  input.append(workspace).push_back('\0');
  input.append(canvas).push_back(':');
  input.append(layer);
  const hash::Sha256Digest digest = hash::sha256(input);
  std::string name = "w-";
  text::append_hex(name, std::span(digest).first<16>());
  return name + ".sock";
}

}  // namespace bridge_net
