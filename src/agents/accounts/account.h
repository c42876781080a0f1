#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <variant>

// One agent account: the credentials other than the user's default under
// which one kind of agent runs, and the checks every stored account passes.
// Keys and endpoint secrets never stand in these records (they live in the
// system keychain), and no error text here ever carries one.
namespace agents::accounts {

struct OwnFolder {  // the agent keeps its configuration in the account's folder
  friend bool operator==(const OwnFolder&, const OwnFolder&) = default;
};
struct KeyPool {
  uint32_t keys = 0;  // how many keys the keychain holds for the account
  bool rotate_on_limit = true;  // moves on to the next key after a usage limit
  friend bool operator==(const KeyPool&, const KeyPool&) = default;
};
struct Endpoint {
  std::string base_url;
  friend bool operator==(const Endpoint&, const Endpoint&) = default;
};
using Credential = std::variant<OwnFolder, KeyPool, Endpoint>;

struct AgentAccount {
  std::string id;      // 1-64 bytes of "a"-"z", "0"-"9", "-"
  std::string preset;  // the agent kind, a manifest id
  std::string label;   // as the user typed it
  Credential credential;
  friend bool operator==(const AgentAccount&, const AgentAccount&) = default;
};

// The user-facing errors of accounts.
class AccountError {
 public:
  enum class Kind {
    Unreadable,
    NoName,
    NameTooLong,
    BadId,
    PoolSize,
    BadEndpoint,
    // A plain-HTTP endpoint on another machine would carry the secret in
    // clear; only this computer's loopback may be reached without TLS.
    PlainHttpRemote,
    Unsupported,
    NoKey,
    KeyTooLong,
    KeyWhitespace,
  };

  static AccountError unreadable(std::string reason) { return {Kind::Unreadable, std::move(reason)}; }
  static AccountError no_name() { return {Kind::NoName}; }
  static AccountError name_too_long() { return {Kind::NameTooLong}; }
  static AccountError bad_id(std::string id) { return {Kind::BadId, std::move(id)}; }
  static AccountError pool_size() { return {Kind::PoolSize}; }
  static AccountError bad_endpoint() { return {Kind::BadEndpoint}; }
  static AccountError plain_http_remote() { return {Kind::PlainHttpRemote}; }
  // `what` is "an account folder", "API keys" or "another endpoint".
  static AccountError unsupported(std::string agent_label, std::string what) {
    return {Kind::Unsupported, std::move(agent_label), std::move(what)};
  }
  static AccountError no_key(std::string account_label) { return {Kind::NoKey, std::move(account_label)}; }
  static AccountError key_too_long() { return {Kind::KeyTooLong}; }
  static AccountError key_whitespace() { return {Kind::KeyWhitespace}; }

  Kind kind() const { return kind_; }
  std::string text() const;
  friend bool operator==(const AccountError&, const AccountError&) = default;

 private:
  AccountError(Kind kind, std::string first = {}, std::string second = {})
      : kind_(kind), first_(std::move(first)), second_(std::move(second)) {}
  Kind kind_;
  std::string first_;
  std::string second_;
};

// The checks of one account, in order; the first failure comes back.
std::expected<void, AccountError> check(const AgentAccount& account);

// Whether an endpoint address names this computer's loopback: "localhost",
// an address in 127.0.0.0/8 or [::1], with or without a port.
bool loopback_http_url(std::string_view url);

}  // namespace agents::accounts
