/*
 * Does P-256 arithmetic on OpenSSL objects while its callers see just byte arrays and strings.
 * Each public function builds its own group, so no state passes from one call to the next. sign
 * draws its nonce from deterministic_nonce, and ecdh relies on a point that read_point has already
 * accepted. Point bytes that do not decode give read_point an empty result, whereas a failing
 * OpenSSL call elsewhere aborts the process.
 */
#include "companion_client/p256.h"

#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/obj_mac.h>

#include <cstdlib>
#include <memory>

#include "platform/crypto/hmac.h"
#include "platform/crypto/wipe.h"

namespace companion_client::p256 {
namespace {

// The clearing free overwrites the number first, since these hold private scalars, nonces and
// shared secrets as well as public values.
struct BnFree {
  void operator()(BIGNUM* b) const { BN_clear_free(b); }
};
struct CtxFree {
  void operator()(BN_CTX* c) const { BN_CTX_free(c); }
};
struct GroupFree {
  void operator()(EC_GROUP* g) const { EC_GROUP_free(g); }
};
// Cleared on release because the point computed in ecdh carries the shared secret in its x
// coordinate.
struct PointFree {
  void operator()(EC_POINT* p) const { EC_POINT_clear_free(p); }
};
using Bn = std::unique_ptr<BIGNUM, BnFree>;
using Ctx = std::unique_ptr<BN_CTX, CtxFree>;
using Group = std::unique_ptr<EC_GROUP, GroupFree>;
using Point = std::unique_ptr<EC_POINT, PointFree>;

// No memory, or a library that cannot do P-256: nothing here can go on.
template <typename T>
T must(T value) {
  if (!value) std::abort();
  return value;
}
// OpenSSL reports success as 1. Calls that return a length are compared with the wanted length
// first and passed in as 1 or 0.
void must_ok(int result) {
  if (result != 1) std::abort();
}

// The caller owns the group and must keep it alive while it uses the order, which
// EC_GROUP_get0_order lends without a copy.
Group group() { return Group(must(EC_GROUP_new_by_curve_name(NID_X9_62_prime256v1))); }

Bn to_bn(std::string_view bytes) {
  return Bn(
      must(BN_bin2bn(reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()), nullptr)));
}
Bn to_bn(const Scalar& s) { return to_bn(std::string_view(reinterpret_cast<const char*>(s.data()), s.size())); }

std::string to_bytes(const BIGNUM* bn) {
  std::string out(32, '\0');
  // Pads with leading zeros, so the number 1 becomes 31 zero bytes and then 0x01. A number that
  // needs more than 32 bytes makes the call return -1 and aborts.
  must_ok(BN_bn2binpad(bn, reinterpret_cast<unsigned char*>(out.data()), 32) == 32 ? 1 : 0);
  return out;
}

// The copy has no bound of its own, so the input must not be longer than 32 bytes. Its caller
// passes one HMAC-SHA-256 output.
Scalar to_scalar(std::string_view bytes32) {
  Scalar s{};
  std::copy(bytes32.begin(), bytes32.end(), s.begin());
  return s;
}

std::string uncompressed(const EC_GROUP* g, const EC_POINT* p, BN_CTX* ctx) {
  std::string out(65, '\0');
  must_ok(EC_POINT_point2oct(g, p, POINT_CONVERSION_UNCOMPRESSED, reinterpret_cast<unsigned char*>(out.data()),
                             out.size(), ctx) == 65
              ? 1
              : 0);
  return out;
}

// Null means the bytes do not decode to a point, an expected outcome for outside input, so it is
// left to the caller to handle.
Point point_from(const EC_GROUP* g, std::string_view bytes, BN_CTX* ctx) {
  Point p(must(EC_POINT_new(g)));
  if (EC_POINT_oct2point(g, p.get(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), ctx) != 1) {
    return nullptr;
  }
  return p;
}

}  // namespace

bool valid_scalar(const Scalar& scalar) {
  const Group g = group();
  const Bn k = to_bn(scalar);
  // Zero and n are both refused, and n - 1 is the largest scalar that passes.
  return !BN_is_zero(k.get()) && BN_cmp(k.get(), EC_GROUP_get0_order(g.get())) < 0;
}

std::string public_point(const Scalar& scalar) {
  const Group g = group();
  const Ctx ctx(must(BN_CTX_new()));
  const Bn k = to_bn(scalar);
  const Point p(must(EC_POINT_new(g.get())));
  // A scalar in the third argument multiplies the curve's generator. ecdh leaves that argument
  // null and gives a peer point with its scalar instead.
  must_ok(EC_POINT_mul(g.get(), p.get(), k.get(), nullptr, nullptr, ctx.get()));
  return uncompressed(g.get(), p.get(), ctx.get());
}

std::optional<std::string> read_point(std::string_view sec1) {
  const Group g = group();
  const Ctx ctx(must(BN_CTX_new()));
  Point p;
  // Length and first byte have to agree before OpenSSL sees the bytes. This keeps out the hybrid
  // forms (0x06, 0x07), which OpenSSL would decode; they leave p null.
  if (sec1.size() == 65 && sec1[0] == 0x04) {
    p = point_from(g.get(), sec1, ctx.get());
  } else if (sec1.size() == 33 && (sec1[0] == 0x02 || sec1[0] == 0x03)) {
    p = point_from(g.get(), sec1, ctx.get());
  } else if (sec1.size() == 33 && sec1[0] == 0x05) {
    // x alone: take the even root, then whichever of y and p - y is smaller.
    std::string even(sec1);
    even[0] = 0x02;
    p = point_from(g.get(), even, ctx.get());
    if (p) {
      const Bn x(must(BN_new()));
      const Bn y(must(BN_new()));
      const Bn prime(must(BN_new()));
      must_ok(EC_POINT_get_affine_coordinates(g.get(), p.get(), x.get(), y.get(), ctx.get()));
      must_ok(EC_GROUP_get_curve(g.get(), prime.get(), nullptr, nullptr, ctx.get()));
      const Bn other(must(BN_new()));
      must_ok(BN_sub(other.get(), prime.get(), y.get()));
      // The prime is odd, so y and its negative differ. With a prime of 23 and an even root of 18,
      // other is 5, and the point is inverted to take it.
      if (BN_cmp(other.get(), y.get()) < 0) must_ok(EC_POINT_invert(g.get(), p.get(), ctx.get()));
    }
  }
  // A null p stands for a wrong shape or a failed decoding, and must be tested before the two
  // calls that need a point.
  if (!p || EC_POINT_is_at_infinity(g.get(), p.get()) || EC_POINT_is_on_curve(g.get(), p.get(), ctx.get()) != 1) {
    return std::nullopt;
  }
  return uncompressed(g.get(), p.get(), ctx.get());
}

std::string ecdh(const Scalar& scalar, std::string_view uncompressed_point) {
  const Group g = group();
  const Ctx ctx(must(BN_CTX_new()));
  const Point peer = point_from(g.get(), uncompressed_point, ctx.get());
  // Aborts instead of reporting an error, so outside bytes have to go through read_point first.
  if (!peer) std::abort();
  const Bn k = to_bn(scalar);
  const Point shared(must(EC_POINT_new(g.get())));
  must_ok(EC_POINT_mul(g.get(), shared.get(), nullptr, peer.get(), k.get(), ctx.get()));
  const Bn x(must(BN_new()));
  must_ok(EC_POINT_get_affine_coordinates(g.get(), shared.get(), x.get(), nullptr, ctx.get()));
  return to_bytes(x.get());
}

Scalar deterministic_nonce(const Scalar& key, const crypto::Sha256Digest& digest) {
  const Group g = group();
  const Ctx ctx(must(BN_CTX_new()));
  const BIGNUM* n = EC_GROUP_get0_order(g.get());
  // bits2octets: the digest as an integer (the order has 256 bits, as the
  // digest), reduced once modulo n.
  const Bn h = to_bn(digest);
  // One subtraction is enough: the digest is below 2^256 and n is above 2^255, so the difference
  // is already below n.
  if (BN_cmp(h.get(), n) >= 0) must_ok(BN_sub(h.get(), h.get(), n));
  const std::string h_octets = to_bytes(h.get());
  std::string x_octets(reinterpret_cast<const char*>(key.data()), key.size());

  std::string v(32, '\x01');
  std::string k(32, '\x00');
  // Adding a char keeps the zero byte, where a string literal holding it would end at once and add
  // nothing.
  k = crypto::hmac_sha256(k, v + '\x00' + x_octets + h_octets);
  v = crypto::hmac_sha256(k, v);
  k = crypto::hmac_sha256(k, v + '\x01' + x_octets + h_octets);
  v = crypto::hmac_sha256(k, v);
  for (;;) {
    v = crypto::hmac_sha256(k, v);
    const Bn candidate = to_bn(v);
    // A candidate at or above n is thrown away, not reduced, as reducing would favour small
    // nonces. n is so close to 2^256 that this happens about once in 2^32 draws.
    if (!BN_is_zero(candidate.get()) && BN_cmp(candidate.get(), n) < 0) {
      const Scalar out = to_scalar(v);
      // The nonce has been copied out of v by now. The key copy and both HMAC states are
      // overwritten, as each would give the nonce away.
      crypto::wipe(x_octets);
      crypto::wipe(k);
      crypto::wipe(v);
      return out;
    }
    k = crypto::hmac_sha256(k, v + '\x00');
    v = crypto::hmac_sha256(k, v);
  }
}

std::string sign(const Scalar& key, std::string_view message) {
  const Group g = group();
  const Ctx ctx(must(BN_CTX_new()));
  const BIGNUM* n = EC_GROUP_get0_order(g.get());
  const crypto::Sha256Digest digest = crypto::sha256(message);
  const Bn e = to_bn(digest);
  const Bn d = to_bn(key);
  Scalar nonce = deterministic_nonce(key, digest);
  const Bn k = to_bn(nonce);
  nonce.fill(0);

  const Point big_r(must(EC_POINT_new(g.get())));
  must_ok(EC_POINT_mul(g.get(), big_r.get(), k.get(), nullptr, nullptr, ctx.get()));
  const Bn r(must(BN_new()));
  must_ok(EC_POINT_get_affine_coordinates(g.get(), big_r.get(), r.get(), nullptr, ctx.get()));
  // An x coordinate is below the field prime, which is larger than n, so it can still need
  // reducing.
  must_ok(BN_nnmod(r.get(), r.get(), n, ctx.get()));
  // s = k^-1 (e + r d) mod n
  const Bn s(must(BN_new()));
  // The nonce is as secret as the key: its inverse takes the constant-time path.
  BN_set_flags(k.get(), BN_FLG_CONSTTIME);
  // With a null first argument OpenSSL allocates the result, which k_inv then owns.
  const Bn k_inv(must(BN_mod_inverse(nullptr, k.get(), n, ctx.get())));
  must_ok(BN_mod_mul(s.get(), r.get(), d.get(), n, ctx.get()));
  must_ok(BN_mod_add(s.get(), s.get(), e.get(), n, ctx.get()));
  must_ok(BN_mod_mul(s.get(), s.get(), k_inv.get(), n, ctx.get()));
  // r or s of zero has a chance of about 2^-256; RFC 6979 would draw the
  // next nonce, which no key will ever need.
  if (BN_is_zero(r.get()) || BN_is_zero(s.get())) std::abort();
  // Both halves are padded to 32 bytes, so a reader can split the signature at byte 32 whatever
  // the values are.
  return to_bytes(r.get()) + to_bytes(s.get());
}

}  // namespace companion_client::p256
