// One cue on the cue thread: its file in the temporary folder, the audio
// players in their order, the file gone afterwards. Nothing here logs: a
// cue that cannot be heard is simply not heard.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <ctime>
#include <system_error>

#include <fmt/format.h>

#include "korvale-desktop/desk/cues/sound.h"
#include "platform/sys/fd.h"
#include "platform/sys/process.h"

namespace korvale_desktop::desk::sound {
namespace {

// A player that hangs holds the thread this long before it is killed.
constexpr std::chrono::seconds kPlayerLimit{5};

bool is_folder(const std::string& path) {
  std::error_code error;
  return std::filesystem::is_directory(path, error);
}

std::uint32_t clock_nanoseconds() {
  timespec now{};
  if (::clock_gettime(CLOCK_REALTIME, &now) != 0 || now.tv_sec < 0) return 0;
  return static_cast<std::uint32_t>(now.tv_nsec);
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

bool write_new(const std::filesystem::path& file, std::string_view bytes) {
  sys::Fd fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (!fd.valid()) return false;
  return write_all(fd.get(), bytes);
}

// Exit status 0 within the limit.
bool played(const Player& player, const std::filesystem::path& file, const Places& places) {
  sys::Command command{.program = std::string(player.program)};
  for (const auto arg : player.args) command.args.emplace_back(arg);
  command.args.push_back(file.string());
  if (places.path) command.env["PATH"] = *places.path;
  command.stdin_mode = sys::StdinMode::Null;
  command.stdout_mode = sys::OutputMode::Null;
  command.stderr_mode = sys::OutputMode::Null;
  auto child = sys::Child::spawn(command);
  if (!child) return false;
  auto ended = child->wait_for(std::chrono::milliseconds(kPlayerLimit));
  if (!ended) return false;
  if (!*ended) {
    (void)child->kill();
    (void)child->wait();
    return false;
  }
  return (*ended)->status.success();
}

}  // namespace

std::filesystem::path cue_folder(const Places& places) {
  if (places.runtime_dir && is_folder(*places.runtime_dir)) return *places.runtime_dir;
  if (places.tmp_dir) return *places.tmp_dir;
  return "/tmp";
}

std::string cue_file_name(std::uint32_t pid, std::uint32_t nanoseconds) {
  return fmt::format("korvale-cue-{}-{:08x}.wav", pid, nanoseconds);
}

const std::vector<Player>& players() {
  // Never destroyed: the detached cue thread may still be walking the list
  // while the program's statics go at exit.
  static const auto* const list = new std::vector<Player>{
      {"pw-play", {}},
      {"paplay", {}},
      {"aplay", {"-q"}},
  };
  return *list;
}

std::optional<std::string> play_file(const std::filesystem::path& file, const Places& places) {
  for (const auto& player : players()) {
    if (played(player, file, places)) return std::string(player.program);
  }
  return std::nullopt;
}

void play(Cue cue, float factor, const Places& places) {
  const auto file =
      cue_folder(places) / cue_file_name(static_cast<std::uint32_t>(::getpid()), clock_nanoseconds());
  if (write_new(file, wav(cue, factor))) (void)play_file(file, places);
  std::error_code ignored;
  std::filesystem::remove(file, ignored);
}

}  // namespace korvale_desktop::desk::sound
