#include "korvale-desktop/account_ui/signed_in.h"

#include "platform/text/utf8.h"

namespace korvale_desktop::account_ui {

std::atomic<std::uint8_t> SIGNED_IN{0};

std::uint8_t read_signed_in(account::Account& account) {
  if (account.store().locked()) return 2;
  std::expected<std::optional<std::string>, account::AccountError> stored;
  {
    auto guard = account.lock();
    stored = account.store().get();
  }
  if (!stored) return 2;
  return stored->has_value() ? 1 : 0;
}

std::string device_name(const std::function<const char*(const char* name)>& lookup) {
  for (const char* name : {"COMPUTERNAME", "HOSTNAME"}) {
    const char* value = lookup(name);
    if (value != nullptr && text::is_valid_utf8(value)) return value;
  }
  return "This computer";
}

}  // namespace korvale_desktop::account_ui
