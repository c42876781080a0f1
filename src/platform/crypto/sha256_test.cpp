/*
 * Checks the digest against known answers by every route: whole buffer, pieces and file. Each
 * vector must give the same digits each way, and a file that does not exist must come back as an
 * error.
 */
#include "platform/crypto/sha256.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "platform/text/hex.h"
#include "test_support/test_support.h"

namespace crypto {
namespace {

// The published test vectors (FIPS 180-2), the long one crossing the
// 8 KiB read chunk of the file digest.
struct Vector {
  std::string input;
  std::string_view hex;
};

// The 56-byte input leaves no room in its 64-byte block for the padding byte and the 8-byte
// length, so it needs a second block.
const Vector kVectors[] = {
    {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
     "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
};

TEST(Sha256, MatchesThePublishedVectorsWholeInPiecesAndFromAFile) {
  test_support::TempDir dir;
  for (const Vector& v : kVectors) {
    EXPECT_EQ(sha256_hex(v.input), v.hex);
    EXPECT_EQ(text::to_hex(sha256(v.input)), v.hex);
    Sha256 pieces;
    // 777 is no multiple of the 64-byte block, so pieces end inside blocks. The million bytes make
    // 1288 pieces, the last of one byte; the empty input makes none and goes straight to finish.
    for (size_t at = 0; at < v.input.size(); at += 777) pieces.update(std::string_view(v.input).substr(at, 777));
    EXPECT_EQ(text::to_hex(pieces.finish()), v.hex);
    const auto path = dir.path() / "input";
    // The temporary stream closes at the end of this statement, so the file is complete before it
    // is digested. The path is reused, hence the truncation.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << v.input;
    EXPECT_EQ(file_sha256_hex(path), std::string(v.hex));
  }
}

TEST(Sha256, AMissingFileIsTheSystemsError) {
  test_support::TempDir dir;
  const auto digest = file_sha256_hex(dir.path() / "absent");
  ASSERT_FALSE(digest);
  EXPECT_EQ(digest.error().code(), ENOENT);
}

}  // namespace
}  // namespace crypto
