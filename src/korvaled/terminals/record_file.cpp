#include "korvaled/terminals/record_file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/json/writer.h"
#include "platform/sys/pipe.h"

namespace korvaled::terminals {

namespace {

constexpr mode_t kFolderMode = 0700;
constexpr mode_t kFileMode = 0600;

// mkdir -p with a private mode for every folder it makes.
bool make_folders(const std::filesystem::path& folder) {
  std::filesystem::path built;
  for (const auto& part : folder) {
    built /= part;
    if (::mkdir(built.c_str(), kFolderMode) == 0) continue;
    if (errno != EEXIST) return false;
  }
  struct stat info {};
  return ::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// A line's object, member by member: "t" first when the line has a time.
class Line {
 public:
  explicit Line(std::optional<std::uint64_t> now_ms) : writer_(text_) {
    writer_.begin_object();
    if (now_ms) integer("t", *now_ms);
  }
  Line& integer(std::string_view name, std::uint64_t value) {
    writer_.key(name);
    writer_.integer(value);
    return *this;
  }
  Line& boolean(std::string_view name, bool value) {
    writer_.key(name);
    writer_.boolean(value);
    return *this;
  }
  Line& string(std::string_view name, std::string_view value) {
    writer_.key(name);
    writer_.string(value);
    return *this;
  }
  Line& nullable_string(std::string_view name, const std::optional<std::string>& value) {
    if (!value) {
      writer_.key(name);
      writer_.null();
      return *this;
    }
    return string(name, std::string_view(*value));
  }
  std::string done() {
    writer_.end_object();
    return std::move(text_);
  }

 private:
  std::string text_;
  json::Writer writer_;
};

}  // namespace

std::string record_file_name(std::string_view peer_id, std::uint64_t now_ms) {
  std::string name;
  for (size_t i = 0; i < peer_id.size(); ++i) {
    const auto c = static_cast<unsigned char>(peer_id[i]);
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
      name.push_back(static_cast<char>(c));
      continue;
    }
    name.push_back('-');
    while (c >= 0x80 && i + 1 < peer_id.size() && (static_cast<unsigned char>(peer_id[i + 1]) & 0xC0) == 0x80) ++i;
  }
  return name + "-" + std::to_string(now_ms) + ".jsonl";
}

std::unique_ptr<RecordFile> RecordFile::open(const std::filesystem::path& folder, std::string_view peer_id,
                                             std::uint64_t now_ms, AttentionKind kind) {
  if (folder.empty() || !make_folders(folder)) return nullptr;
  const auto path = folder / record_file_name(peer_id, now_ms);
  auto fd = sys::open_file(path.string(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, kFileMode);
  if (!fd) return nullptr;
  // An older file of the same name keeps its mode through O_TRUNC.
  if (::fchmod(fd->get(), kFileMode) != 0) return nullptr;
  const std::string first = kind_line(kind) + "\n";
  if (!sys::write_all(fd->get(), first)) return nullptr;
  return std::unique_ptr<RecordFile>(new RecordFile(std::move(*fd), path));
}

void RecordFile::append(std::string_view line) {
  std::string text(line);
  text.push_back('\n');
  std::lock_guard lock(mutex_);
  (void)sys::write_all(fd_.get(), text);
}

std::string kind_line(AttentionKind kind) { return Line(std::nullopt).string("tracker", kind_name(kind)).done(); }

std::string kind_change_line(std::uint64_t now_ms, AttentionKind kind) {
  return Line(now_ms).string("tracker", kind_name(kind)).done();
}

std::string observation_line(std::uint64_t now_ms, const Observation& observation) {
  struct Write {
    std::uint64_t now;
    std::string operator()(const observe::Output& o) const {
      return Line(now).string("o", "output").integer("bytes", o.bytes).done();
    }
    std::string operator()(const observe::Notify& n) const {
      return Line(now).string("o", "notify").nullable_string("title", n.title).string("body", n.body).done();
    }
    std::string operator()(const observe::Bell&) const { return Line(now).string("o", "bell").done(); }
    std::string operator()(const observe::Answer&) const { return Line(now).string("o", "answer").done(); }
    std::string operator()(const observe::Key&) const { return Line(now).string("o", "key").done(); }
    std::string operator()(const observe::Exit& e) const {
      return Line(now).string("o", "exit").boolean("success", e.success).integer("code", e.code).done();
    }
  };
  return std::visit(Write{now_ms}, observation);
}

}  // namespace korvaled::terminals
