// The checks of a stored account and the texts of account errors.
#include "agents/accounts/account.h"

#include <arpa/inet.h>

#include <fmt/format.h>

#include <algorithm>

#include "platform/text/quoted.h"
#include "platform/text/utf8.h"

namespace agents::accounts {
namespace {

bool good_id(std::string_view id) {
  return !id.empty() && id.size() <= 64 && std::all_of(id.begin(), id.end(), [](char c) {
           return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
         });
}

std::expected<void, AccountError> check_endpoint(std::string_view url) {
  std::string_view rest;
  bool plain = false;
  if (url.starts_with("https://")) {
    rest = url.substr(8);
  } else if (url.starts_with("http://")) {
    rest = url.substr(7);
    plain = true;
  } else {
    return std::unexpected(AccountError::bad_endpoint());
  }
  if (rest.empty() || text::has_space(rest)) return std::unexpected(AccountError::bad_endpoint());
  if (plain && !loopback_http_url(url)) return std::unexpected(AccountError::plain_http_remote());
  return {};
}

bool ascii_iequal(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return lower(x) == lower(y);
  });
}

}  // namespace

bool loopback_http_url(std::string_view url) {
  const size_t scheme = url.find("://");
  if (scheme == std::string_view::npos) return false;
  std::string_view authority = url.substr(scheme + 3);
  authority = authority.substr(0, authority.find_first_of("/?#"));
  if (const size_t at = authority.rfind('@'); at != std::string_view::npos) authority = authority.substr(at + 1);
  std::string host;
  if (authority.starts_with("[")) {
    const size_t close = authority.find(']');
    if (close == std::string_view::npos) return false;
    const std::string_view after = authority.substr(close + 1);
    if (!after.empty() && !after.starts_with(":")) return false;
    host = std::string(authority.substr(1, close - 1));
    in6_addr v6{};
    return inet_pton(AF_INET6, host.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
  }
  host = std::string(authority.substr(0, authority.find(':')));
  if (ascii_iequal(host, "localhost")) return true;
  in_addr v4{};
  return inet_pton(AF_INET, host.c_str(), &v4) == 1 && (ntohl(v4.s_addr) >> 24) == 127;
}

std::string AccountError::text() const {
  switch (kind_) {
    case Kind::Unreadable: return fmt::format("the accounts file can't be read: {}", first_);
    case Kind::NoName: return "an account needs a name";
    case Kind::NameTooLong: return "an account name is at most 60 characters";
    case Kind::BadId: return fmt::format("account id {} is invalid", text::debug_quoted(first_));
    case Kind::PoolSize: return "a key pool holds 1 to 16 keys";
    case Kind::BadEndpoint: return "the endpoint must be an http:// or https:// address";
    case Kind::PlainHttpRemote:
      return "an http:// endpoint must be on this computer (localhost, 127.0.0.1 or [::1]); use https:// for "
             "another machine";
    case Kind::Unsupported: return fmt::format("{} can't use {}", first_, second_);
    case Kind::NoKey: return fmt::format("{} has no key in the keychain; add it again in Accounts", first_);
    case Kind::KeyTooLong: return "a key is at most 2560 bytes";
    case Kind::KeyWhitespace: return "a key can't contain spaces or line breaks";
  }
  return {};
}

std::expected<void, AccountError> check(const AgentAccount& account) {
  if (!good_id(account.id)) return std::unexpected(AccountError::bad_id(account.id));
  const std::string_view label = text::trim(account.label);
  if (label.empty()) return std::unexpected(AccountError::no_name());
  if (text::char_count(label) > 60) return std::unexpected(AccountError::name_too_long());
  if (const auto* pool = std::get_if<KeyPool>(&account.credential)) {
    if (pool->keys < 1 || pool->keys > 16) return std::unexpected(AccountError::pool_size());
  }
  if (const auto* endpoint = std::get_if<Endpoint>(&account.credential)) return check_endpoint(endpoint->base_url);
  return {};
}

}  // namespace agents::accounts
