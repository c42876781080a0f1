#pragma once

#include <cstdint>
#include <string_view>

// The digests that stand for texts in the sets of counted keys. The host
// saves those sets between runs, so the digest never changes: SipHash-1-3
// with both keys zero, each text fed as its UTF-8 bytes and one 0xFF byte
// (the 0xFF can occur in no UTF-8 text, so ("ab","c") and ("a","bc") differ).
namespace usage {

// The call-key digest of one text (what the Claude and Codex parsers keep).
uint64_t key_hash(std::string_view text);

// The digest of a pair of texts, the first then the second.
uint64_t key_hash(std::string_view first, std::string_view second);

}  // namespace usage
