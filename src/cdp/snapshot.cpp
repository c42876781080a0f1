/*
 * Runs the snapshot script, and wraps one-argument page functions in a script that first finds
 * their element.
 */
#include <string>

#include "cdp/page.h"
#include "cdp/page_scripts.h"

namespace cdp {

Result<std::string> Page::snapshot() { return evaluate(scripts::kSnapshot); }

Result<std::string> Page::on_element(const Target& target, std::string_view function) {
  std::string expression = "(() => { const el = ";
  expression += finder(target);
  expression += "; if (!el || !el.isConnected) throw new Error('";
  expression += scripts::kNoElement;
  expression += "'); return (";
  expression += function;
  expression += ")(el); })()";
  auto value = evaluate(expression);
  // Script errors without the marker, and errors of other kinds, go back to the caller unchanged.
  if (!value && value.error().kind == CdpError::Kind::Script &&
      value.error().text.find(scripts::kNoElement) != std::string::npos) {
    return std::unexpected(CdpError::no_element(missing(target)));
  }
  return value;
}

}  // namespace cdp
