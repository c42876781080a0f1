#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string>

// The Secret Service credential store, through libsecret. Items are found by
// the attributes "service" and "username" and hold UTF-8 text. Nothing here
// waits on a lock of ours or remembers anything: keychain.h adds the rules.
namespace secrets {

class PlatformStore;

// An error of the credential store, sorted by what the caller does with it.
struct StoreFailure {
  enum class Kind {
    Platform,        // the service itself failed or went away while serving
    NoDefaultStore,  // no default collection to keep an item in
    NoSuchItem,
    NoAnswer,  // the keychain did not answer an open within the wait limit
    Other,
  };
  Kind kind = Kind::Other;
  std::string text;
};

// One item of the store, by its two attributes.
class Entry {
 public:
  Entry(std::shared_ptr<PlatformStore> store, std::string service, std::string user)
      : store_(std::move(store)), service_(std::move(service)), user_(std::move(user)) {}

  // The secret, or NoSuchItem.
  std::expected<std::string, StoreFailure> read_password() const;
  // Creates or replaces the item.
  std::expected<void, StoreFailure> set_password(const std::string& secret) const;
  // NoSuchItem when there was nothing to delete.
  std::expected<void, StoreFailure> delete_password() const;

 private:
  std::shared_ptr<PlatformStore> store_;
  std::string service_;
  std::string user_;
};

// Connects to the Secret Service on the session bus and opens a session
// with it; a failure is Platform, with the service's own text.
std::expected<std::shared_ptr<PlatformStore>, StoreFailure> open_platform();

// Whether the collection with the alias "default" is locked, asked on a
// connection of its own. Any failure on the way (no bus, no service, no such
// collection) answers no.
bool locked_now();

}  // namespace secrets
