/*
 * Carries one askpass prompt over a loopback TCP connection and turns the reply into an exit
 * status. `ask` checks the address and the token before it connects, then sends one encoded line
 * and reads one line back, returning each failure as text. `run` does the output: error text goes
 * to stderr, a secret through `write_out`.
 */
#include "korvale-cli/verbs/askpass.h"

#include <fmt/format.h>

#include "korvale-cli/transport/net.h"
#include "platform/text/utf8.h"
#include "store/path_text.h"

namespace korvale_cli::askpass {
namespace {

namespace wire = host_wire::askpass;
using namespace std::chrono_literals;

constexpr auto kConnectTimeout = 5s;
constexpr size_t kReplyBytes = 16384;
constexpr uint64_t kDefaultWaitSeconds = 300;
constexpr uint64_t kGraceSeconds = 5;
// Far beyond any prompt a person answers, and small enough for the kernel.
constexpr uint64_t kLongestWaitSeconds = 100'000'000;

// An unset variable becomes an empty string, so a missing call or reason does not stop the ask.
std::string env_text(const Tool& tool, const char* name) {
  const auto value = tool.env.text(name);
  return value ? std::string(*value) : std::string();
}

}  // namespace

std::expected<wire::Reply, std::string> ask(std::string_view socket_value, const Tool& tool, args::Words prompt_words) {
  const auto address = net::SocketAddress::parse(socket_value);
  if (!address) return std::unexpected(fmt::format("not a socket address: {}", socket_value));
  // Checked before the token is read, so the token is not sent to another host.
  if (!address->is_loopback()) return std::unexpected(std::string("the askpass socket must be on this machine"));
  const auto token = tool.env.text("KORVALE_ASKPASS_TOKEN");
  // Only an unset token is refused; one set to the empty string goes on and is sent as it is.
  if (!token) return std::unexpected(std::string("no askpass token"));

  const std::string prompt = args::join(prompt_words);
  const auto kind_value = tool.env.text("SSH_ASKPASS_PROMPT");
  // An unset variable equals neither word, so it ends up as Secret, as does an unknown value such
  // as "other".
  const wire::AskKind kind = kind_value == "confirm" ? wire::AskKind::Confirm
                             : kind_value == "none"  ? wire::AskKind::Notice
                                                     : wire::AskKind::Secret;
  const std::string call = env_text(tool, "KORVALE_ASKPASS_CALL");
  const std::string reason = env_text(tool, "KORVALE_ASKPASS_REASON");
  const auto given = tool.env.text("KORVALE_ASKPASS_TIMEOUT_SECONDS");
  const auto wait_given = given ? args::whole(*given) : std::nullopt;
  // Clamped before the grace is added, so a huge value cannot wrap round to a short wait. With no
  // usable value this gives 300 + 5 = 305 seconds; the most it can give is 100,000,005.
  const uint64_t wait = std::min(wait_given.value_or(kDefaultWaitSeconds), kLongestWaitSeconds) + kGraceSeconds;

  auto fd = net::tcp_connect(*address, kConnectTimeout);
  if (!fd)
    return std::unexpected(
        fmt::format("the desktop is not answering: {}", sys::Error::from_errno(fd.error().code()).text()));
  net::Conn conn(std::move(*fd));
  // Set before the ask goes out, so the read below cannot block without limit.
  if (auto set = conn.set_read_timeout(std::chrono::seconds(wait)); !set) {
    return std::unexpected(sys::Error::from_errno(set.error().code()).text());
  }
  if (auto sent = conn.write_all(wire::encode_ask(*token, kind, prompt, call, reason)); !sent) {
    if (sent.error().code() == EIO) return std::unexpected(std::string("failed to write whole buffer"));
    return std::unexpected(sys::Error::from_errno(sent.error().code()).text());
  }
  const auto line = conn.read_line(kReplyBytes);
  if (!line) return std::unexpected(fmt::format("no answer: {}", sys::Error::from_errno(line.error().code()).text()));
  if (!text::is_valid_utf8(*line)) {
    return std::unexpected(std::string("no answer: stream did not contain valid UTF-8"));
  }
  return wire::Reply::parse(*line);
}

int run(std::string_view socket_value, const Tool& tool, args::Words prompt_words,
        const std::function<bool(std::string_view)>& write_out) {
  auto reply = ask(socket_value, tool, prompt_words);
  if (!reply) {
    tool.write_err(fmt::format("korvale askpass: {}\n", reply.error()));
    return 1;
  }
  if (const auto* secret = std::get_if<wire::Reply::Secret>(&reply->value)) {
    // The newline is added here and is not part of the secret. A failed write gives 1, so the
    // caller does not take a lost secret for an answer.
    return write_out(secret->text + "\n") ? 0 : 1;
  }
  if (const auto* confirm = std::get_if<wire::Reply::Confirm>(&reply->value)) return confirm->yes ? 0 : 1;
  if (std::holds_alternative<wire::Reply::Ack>(reply->value)) return 0;
  // Any other reply, such as a cancel, gives 1 with nothing on stderr.
  return 1;
}

}  // namespace korvale_cli::askpass
