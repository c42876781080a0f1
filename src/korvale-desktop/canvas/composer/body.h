// The body a prompt is sent as: the typed text, then the notes it names
// with their text, the other terminals it names, and the attached files.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/node.h"
#include "model/workspace_document.h"

namespace korvale_desktop::canvas::composer {

// A note node's text, when there is one to read.
using NoteText = std::function<std::optional<std::string>(const model::StoredNode&)>;

// The prompt trimmed; "\n\n## Referenced notes" with "\n\n### {name}\n{text}"
// for each named note, longest name first and doubles ignoring ASCII case
// dropped; "\n\n## Referenced peers" with "\n- {name} (terminal)" for each
// named terminal that is not a target, in document order; "\n\n## Attached
// files" with "\n- {path}" for each attachment.
std::string compose_body(std::string_view prompt, const model::WorkspaceDocument& document,
                         const std::vector<model::NodeId>& targets, const std::vector<std::string>& attachments,
                         const NoteText& note_text);

// The bytes that paste the body into a terminal and leave it there for the
// Enter that follows: always bracketed, with every ESC of the body dropped
// so that nothing inside can end the bracket and act as keys.
std::string paste_bytes(std::string_view body);

}  // namespace korvale_desktop::canvas::composer
