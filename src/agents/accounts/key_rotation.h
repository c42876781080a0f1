#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

// Which key of an account's pool a launch takes. Kept in memory only: after
// a start every pool begins again at its first key. Callers hold the
// accounts store's lock around both calls.
namespace agents::accounts {

class KeyRotation {
 public:
  // The position to launch with; the account's next launch takes the one
  // after it. A pool of 0 keys counts as one of 1, and a cursor left over
  // from a larger pool comes back into range.
  uint32_t take(std::string_view account_id, uint32_t keys);

  // The position to go on with after an agent stopped on `current` (a usage
  // limit): the key after it; the next fresh launch takes the one after
  // that, whatever the cursor was.
  uint32_t after(std::string_view account_id, uint32_t keys, uint32_t current);

 private:
  std::map<std::string, uint32_t, std::less<>> cursors_;
};

}  // namespace agents::accounts
