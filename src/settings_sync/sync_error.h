#pragma once

#include <string>
#include <string_view>
#include <variant>

#include "account/error.h"

// The one error of settings sync. Its text is what the desktop shows and
// keeps as the last sync error.
namespace account::sync {

class SyncError {
 public:
  // The service client failed: its own text.
  struct Account {
    AccountError error;
  };
  // A blob did not open under this computer's key and its document's name.
  struct CodeMismatch {
    std::string name;
  };
  // Anything on this computer: a file, the random source, sealing.
  struct Local {
    std::string message;
  };

  static SyncError account(AccountError error) { return SyncError(Account{std::move(error)}); }
  static SyncError code_mismatch(std::string name) { return SyncError(CodeMismatch{std::move(name)}); }
  static SyncError local(std::string message) { return SyncError(Local{std::move(message)}); }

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

}  // namespace account::sync
