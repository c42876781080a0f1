/*
 * Tells whether a file request changes the host by the variant alternative it holds; a request
 * type not listed counts as changing nothing.
 */
#include "host_wire/files.h"

namespace host_wire::files {

bool Request::changes_host() const {
  return std::holds_alternative<request::Write>(*this) || std::holds_alternative<request::Stage>(*this) ||
         std::holds_alternative<request::Unstage>(*this) || std::holds_alternative<request::Share>(*this) ||
         std::holds_alternative<request::Unshare>(*this) || std::holds_alternative<request::WriteNote>(*this);
}

}  // namespace host_wire::files
