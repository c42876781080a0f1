// Any bytes as a Gemini CLI chat file, the first line naming the session
// asked about: reading it must not crash, and a rewind to a message the
// file never had, put after the rest, leaves nothing to resume.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "korvale-desktop/crew/launch/sessions/sessions_used.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const size_t nl = bytes.find('\n');
  const std::string_view id = bytes.substr(0, nl);
  const std::string_view chat = nl == std::string_view::npos ? std::string_view() : bytes.substr(nl + 1);
  namespace used = korvale_desktop::crew::launch::sessions_used;
  (void)used::resumable_gemini_chat(chat, id);
  std::string rewound(chat);
  rewound += "\n{\"$rewindTo\":\"no message has this id\"}\n";
  // The lines name a session (else the older whole form is read, which a
  // trailing line makes unreadable): then nothing is left after the rewind.
  if (used::resumable_gemini_chat(rewound, id)) std::abort();
  return 0;
}
