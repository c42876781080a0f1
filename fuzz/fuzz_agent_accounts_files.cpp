// Any byte sequence as the accounts store's two files. "agent-keys.json"
// either reads as a whole map of peers to keys in use or as nothing, and
// what it reads is written in a form that reads back the same; accounts
// that "agent-accounts.json" gives are written in a form that reads back
// the same document.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "agents/accounts/accounts_doc.h"
#include "korvale-desktop/crew/accounts/accounts_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace aa = korvale_desktop::crew::accounts;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const aa::KeysInUse keys = aa::parse_keys(bytes);
  if (aa::parse_keys(aa::keys_text(keys)) != keys) std::abort();
  if (auto doc = agents::accounts::AccountsDoc::parse(bytes)) {
    auto again = agents::accounts::AccountsDoc::parse(aa::accounts_text(*doc));
    if (!again || *again != *doc) std::abort();
  }
  return 0;
}
