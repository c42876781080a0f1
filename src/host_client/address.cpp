/*
 * Turns an Address into its text and back, the prefix choosing the variant's alternative.
 */
#include "host_client/address.h"

#include "store/path_text.h"

namespace host_client::transport {

std::string Address::text() const {
  if (const auto* unix_address = std::get_if<Unix>(&where)) return "unix:" + store::display(unix_address->path);
  return "pipe:" + std::get<Pipe>(where).name;
}

// Both prefixes are five characters long, hence substr(5). A path that is not UTF-8 does not come
// back from text() unchanged.
std::expected<Address, sys::Error> Address::parse(std::string_view text) {
  if (text.starts_with("pipe:")) return Address{Pipe{std::string(text.substr(5))}};
  if (text.starts_with("unix:")) return Address{Unix{std::filesystem::path(std::string(text.substr(5)))}};
  return std::unexpected(sys::Error::invalid_input("unknown korvaled address " + std::string(text)));
}

}  // namespace host_client::transport
