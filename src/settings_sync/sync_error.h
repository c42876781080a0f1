#pragma once

#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <variant>

#include "account/error.h"
#include "platform/sys/error.h"

// The one error of settings sync. Its text is what the desktop shows and
// keeps as the last sync error. TRY turns the service client's errors and
// this computer's file errors into it:
//
//   auto listing = TRY(client.sync_list(session, cursor));   // Account
//   auto bytes = TRY(read_whole(path));                      // Local, the system's text
namespace settings_sync {

class SyncError {
 public:
  // The service client failed: its own text.
  struct Account {
    account::AccountError error;
  };
  // A blob did not open under this computer's key and its document's name.
  struct CodeMismatch {
    std::string name;
  };
  // Anything on this computer: a file, the random source, sealing. Its
  // text is the error's (the system's words for a file).
  struct Local {
    sys::Error error;
  };

  static SyncError account(account::AccountError error) { return SyncError(Account{std::move(error)}); }
  static SyncError code_mismatch(std::string name) { return SyncError(CodeMismatch{std::move(name)}); }
  static SyncError local(sys::Error error) { return SyncError(Local{std::move(error)}); }
  // A failure of this computer's that no system call gave: a sentence.
  static SyncError local(std::string sentence) { return local(sys::Error::other(std::move(sentence))); }

  const std::variant<Account, CodeMismatch, Local>& kind() const { return kind_; }
  template <typename K>
  const K* as() const {
    return std::get_if<K>(&kind_);
  }

  std::string to_string() const;

 private:
  explicit SyncError(std::variant<Account, CodeMismatch, Local> kind) : kind_(std::move(kind)) {}
  std::variant<Account, CodeMismatch, Local> kind_;
};

inline SyncError to_error(std::type_identity<SyncError>, account::AccountError error) {
  return SyncError::account(std::move(error));
}
inline SyncError to_error(std::type_identity<SyncError>, sys::Error error) {
  return SyncError::local(std::move(error));
}
inline SyncError to_error(std::type_identity<SyncError>, const std::error_code& error) {
  return SyncError::local(sys::Error::from(error));
}

}  // namespace settings_sync
