/*
 * Runs an HTTPS server on a loopback port in a thread of its own and plays the receiving end of
 * Web Push. subscribe() makes a key pair and auth secret and puts their index into the endpoint; a
 * POST there leads handle() back to those keys. It checks headers, then token, and decrypts only
 * if nothing has failed; the first fault is recorded and turns the answer into 400. Server threads
 * add deliveries while the test reads them, so one mutex guards both lists.
 */
#include "push_service.h"

#include "standin_crypto.h"

#include <httplib.h>
#include <openssl/core_names.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/param_build.h>
#include <openssl/rand.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <stdexcept>

namespace companion_standin {
namespace {

// Builds a P-256 public key from the bytes of an encoded point. Returns null when OpenSSL rejects
// them, for instance for a point off the curve; otherwise the caller owns the key and must free
// it.
EVP_PKEY* public_key_of(const std::string& point) {
  OSSL_PARAM_BLD* bld = OSSL_PARAM_BLD_new();
  OSSL_PARAM_BLD_push_utf8_string(bld, OSSL_PKEY_PARAM_GROUP_NAME, "prime256v1", 0);
  OSSL_PARAM_BLD_push_octet_string(bld, OSSL_PKEY_PARAM_PUB_KEY, point.data(), point.size());
  OSSL_PARAM* params = OSSL_PARAM_BLD_to_param(bld);
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr);
  EVP_PKEY* key = nullptr;
  if (EVP_PKEY_fromdata_init(ctx) != 1 || EVP_PKEY_fromdata(ctx, &key, EVP_PKEY_PUBLIC_KEY, params) != 1) key = nullptr;
  EVP_PKEY_CTX_free(ctx);
  OSSL_PARAM_free(params);
  OSSL_PARAM_BLD_free(bld);
  return key;
}

// A JWT carries an ES256 signature as r and s, 32 bytes each, while OpenSSL verifies the DER form,
// so the two halves are re-encoded first.
bool verify_es256(const std::string& point, const std::string& input, const std::string& sig64) {
  if (sig64.size() != 64) return false;
  EVP_PKEY* key = public_key_of(point);
  if (!key) return false;
  ECDSA_SIG* sig = ECDSA_SIG_new();
  // set0 hands both numbers over to sig, so freeing sig frees them too.
  ECDSA_SIG_set0(sig, BN_bin2bn(reinterpret_cast<const unsigned char*>(sig64.data()), 32, nullptr),
                 BN_bin2bn(reinterpret_cast<const unsigned char*>(sig64.data()) + 32, 32, nullptr));
  unsigned char* der = nullptr;
  const int der_len = i2d_ECDSA_SIG(sig, &der);
  EVP_MD_CTX* md = EVP_MD_CTX_new();
  // The verification hashes the input with SHA-256 itself, so it is given the signed text and not
  // a digest.
  const bool ok = EVP_DigestVerifyInit(md, nullptr, EVP_sha256(), nullptr, key) == 1 &&
                  EVP_DigestVerify(md, der, static_cast<size_t>(der_len),
                                   reinterpret_cast<const unsigned char*>(input.data()), input.size()) == 1;
  EVP_MD_CTX_free(md);
  OPENSSL_free(der);
  ECDSA_SIG_free(sig);
  EVP_PKEY_free(key);
  return ok;
}

// An uncompressed P-256 point takes 65 bytes: the 0x04 marker, then x and y of 32 each.
std::string point_of(EVP_PKEY* key) {
  std::string out(65, '\0');
  size_t n = 0;
  EVP_PKEY_get_octet_string_param(key, OSSL_PKEY_PARAM_PUB_KEY, reinterpret_cast<unsigned char*>(out.data()),
                                  out.size(), &n);
  out.resize(n);
  return out;
}

}  // namespace

// One subscription's secrets, as a browser would keep them. It owns the private key and frees it
// with itself.
struct PushService::Keys {
  EVP_PKEY* key = nullptr;
  std::string auth;
  int status = 201;
  ~Keys() { EVP_PKEY_free(key); }

  // RFC 8291 as a user agent: the message's payload, or why not.
  std::string decrypt(const std::string& body, std::string& fault) const {
    // The header takes 86 bytes: salt 16, record size 4, key id length 1, sender's key 65. The
    // least a record can hold is the delimiter and the 16-byte tag, 17 more. Here and below, the
    // comma expression sets the fault and returns an empty string.
    if (body.size() < 86 + 17) return fault = "body too short", "";
    const std::string salt = body.substr(0, 16);
    // The record size is big-endian: 00 00 10 00 is 4096. The explicit length 4 keeps the zero
    // bytes, at which a plain literal would end.
    if (body.substr(16, 4) != std::string("\0\0\x10\0", 4)) return fault = "record size", "";
    if (static_cast<uint8_t>(body[20]) != 65) return fault = "key id length", "";
    const std::string as_public = body.substr(21, 65);
    EVP_PKEY* peer = public_key_of(as_public);
    if (!peer) return fault = "key id not a point", "";
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key, nullptr);
    std::string shared(32, '\0');
    size_t n = shared.size();
    EVP_PKEY_derive_init(ctx);
    EVP_PKEY_derive_set_peer(ctx, peer);
    EVP_PKEY_derive(ctx, reinterpret_cast<unsigned char*>(shared.data()), &n);
    EVP_PKEY_CTX_free(ctx);
    EVP_PKEY_free(peer);
    using namespace std::string_literals;
    // The receiver's point comes before the sender's; swapped, they would give another key and the
    // tag would not match. The s suffix keeps the trailing zero byte that belongs to each info
    // string.
    const std::string ikm = hkdf_sha256(auth, shared, "WebPush: info\0"s + point_of(key) + as_public, 32);
    const std::string cek = hkdf_sha256(salt, ikm, "Content-Encoding: aes128gcm\0"s, 16);
    const std::string nonce = hkdf_sha256(salt, ikm, "Content-Encoding: nonce\0"s, 12);
    const std::string record = body.substr(86);
    // The length check at the top guarantees at least 17 bytes here, so the subtraction cannot
    // wrap.
    std::string plain(record.size() - 16, '\0');
    EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
    int len = 0;
    std::string tag = record.substr(record.size() - 16);
    // The tag has to be set before the final step, since that is where GCM compares it; until then
    // the decrypted bytes are unverified.
    const bool ok =
        EVP_DecryptInit_ex(c, EVP_aes_128_gcm(), nullptr, reinterpret_cast<const unsigned char*>(cek.data()),
                           reinterpret_cast<const unsigned char*>(nonce.data())) == 1 &&
        EVP_DecryptUpdate(c, reinterpret_cast<unsigned char*>(plain.data()), &len,
                          reinterpret_cast<const unsigned char*>(record.data()), static_cast<int>(plain.size())) == 1 &&
        EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_GCM_SET_TAG, 16, tag.data()) == 1 &&
        EVP_DecryptFinal_ex(c, reinterpret_cast<unsigned char*>(plain.data()) + len, &len) == 1;
    EVP_CIPHER_CTX_free(c);
    if (!ok) return fault = "record does not authenticate", "";
    // The last record's text ends in a 0x02 byte, which is not part of the message: "hi\x02"
    // becomes "hi".
    if (plain.empty() || plain.back() != '\x02') return fault = "no last-record delimiter", "";
    plain.pop_back();
    return plain;
  }
};

PushService::PushService(const TestCa& ca)
    : server_(std::make_unique<httplib::SSLServer>(ca.cert_file.c_str(), ca.key_file.c_str())) {
  server_->Post(R"(/push/(\d+)/(\d+))", [this](const httplib::Request& req, httplib::Response& res) {
    std::vector<std::pair<std::string, std::string>> headers(req.headers.begin(), req.headers.end());
    int status = 400;
    handle(req.path, req.get_header_value("Authorization"), req.body, headers, status);
    res.status = status;
  });
  // Binding comes before the thread starts, so the port is known by the time origin() or
  // subscribe() needs it. The loop after the thread's start keeps the constructor from returning
  // until the server runs.
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("push stand-in: no port");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  while (!server_->is_running()) std::this_thread::yield();
}

// The thread leaves its listening loop only after stop(), so joining first would wait forever.
// Both happen while the members its handlers use still exist.
PushService::~PushService() {
  server_->stop();
  thread_.join();
}

std::string PushService::origin() const { return "https://127.0.0.1:" + std::to_string(port_); }

BrowserSubscription PushService::subscribe(int status) {
  auto keys = std::make_unique<Keys>();
  keys->key = EVP_EC_gen("P-256");
  keys->auth.resize(16);
  RAND_bytes(reinterpret_cast<unsigned char*>(keys->auth.data()), 16);
  keys->status = status;
  // Held from reading the size to the push_back, so the number in the endpoint is the position the
  // keys get. The first subscription with status 201 ends in "/push/201/0".
  std::lock_guard lock(mutex_);
  BrowserSubscription out{origin() + "/push/" + std::to_string(status) + "/" + std::to_string(keys_.size()),
                          b64url_encode(point_of(keys->key)), b64url_encode(keys->auth)};
  keys_.push_back(std::move(keys));
  return out;
}

// Returns a copy made under the lock, so the caller can walk it while more pushes arrive.
std::vector<Delivery> PushService::deliveries() const {
  std::lock_guard lock(mutex_);
  return deliveries_;
}

void PushService::handle(const std::string& path, const std::string& authorization, const std::string& body,
                         const std::vector<std::pair<std::string, std::string>>& headers, int& status) {
  Delivery d;
  // A missing header yields an empty string, which then fails the comparisons below.
  auto header = [&](const std::string& name) {
    for (const auto& [k, v] : headers) {
      if (k == name) return v;
    }
    return std::string();
  };
  // Keeps the first reason only, so a later failure cannot hide an earlier one.
  auto fail = [&](std::string why) {
    if (d.fault.empty()) d.fault = std::move(why);
  };
  // The route admits only digits here: "/push/410/2" gives index 2. The status in the path is not
  // read; the answer comes from the stored keys.
  const size_t slash = path.rfind('/');
  const size_t index = std::stoul(path.substr(slash + 1));
  const Keys* keys = nullptr;
  {
    // The pointer is used after the lock is released. That holds because the keys live on the heap
    // and entries are not removed, so a growing list does not move them.
    std::lock_guard lock(mutex_);
    if (index < keys_.size()) keys = keys_[index].get();
  }
  if (!keys) fail("no such subscription");
  if (header("TTL") != "3600") fail("TTL");
  if (header("Urgency") != "high") fail("Urgency");
  if (header("Content-Encoding") != "aes128gcm") fail("Content-Encoding");
  if (header("Content-Type") != "application/octet-stream") fail("Content-Type");
  try {
    // The expected form is "vapid t=<token>, k=<key>"; the 4 added below skips ", k=".
    const std::string prefix = "vapid t=";
    const size_t comma = authorization.find(", k=");
    if (!authorization.starts_with(prefix) || comma == std::string::npos)
      throw std::runtime_error("Authorization form");
    const std::string token = authorization.substr(prefix.size(), comma - prefix.size());
    d.public_key = authorization.substr(comma + 4);
    const size_t dot1 = token.find('.');
    const size_t dot2 = token.rfind('.');
    // With one dot, or none, both searches give the same result; a token needs two.
    if (dot1 == dot2) throw std::runtime_error("token form");
    // Compared as exact text, so other spacing or member order is refused too.
    if (b64url_decode(token.substr(0, dot1)) != R"({"typ":"JWT","alg":"ES256"})")
      throw std::runtime_error("JWT header");
    d.claims = b64url_decode(token.substr(dot1 + 1, dot2 - dot1 - 1));
    // The signature covers the first two parts as they were sent, still encoded, with the dot
    // between them.
    if (!verify_es256(b64url_decode(d.public_key), token.substr(0, dot2), b64url_decode(token.substr(dot2 + 1)))) {
      throw std::runtime_error("signature");
    }
    const auto claims = nlohmann::json::parse(d.claims);
    // The origin the request was made to, whatever name it was sent under.
    if (claims.at("aud") != "https://" + header("Host")) throw std::runtime_error("audience");
    const auto now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    const auto exp = claims.at("exp").get<int64_t>();
    // RFC 8292: in the future, and no more than 24 hours ahead.
    if (exp <= now || exp > now + 24 * 3600) throw std::runtime_error("expiry");
    if (!claims.at("sub").get<std::string>().starts_with("https://")) throw std::runtime_error("subject");
  } catch (const std::exception& e) {
    // A missing or mistyped claim and unparsable JSON end up here too, with the library's message
    // as the fault.
    fail(e.what());
  }
  if (keys && d.fault.empty()) d.payload = keys->decrypt(body, d.fault);
  d.status = d.fault.empty() && keys ? keys->status : 400;
  status = d.status;
  // The delivery is stored before the handler returns and the answer goes out, so a sender that
  // has its answer will find it in deliveries().
  std::lock_guard lock(mutex_);
  deliveries_.push_back(std::move(d));
}

}  // namespace companion_standin
