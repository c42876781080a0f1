/*
 * Keeps two queue files of JSON lines and a consent file, and converts queue lines to values and
 * back. Queuing checks the consent, builds one line and appends it; reading splits the file and
 * passes over lines that do not parse, so a damaged line costs only itself. A sender takes a mark
 * along with the pending items, posts them, and hands the mark back to have those bytes cut from
 * the front. No lock is taken here: the cut reads the file and then replaces it, so a line
 * appended in between would be lost unless the caller keeps appends out.
 */
#include "telemetry/telemetry.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>

#include <fmt/format.h>

#include "platform/errors/try.h"
#include "platform/json/tree.h"
#include "platform/sys/atomic_file.h"
#include "store/file_io.h"

namespace telemetry {

namespace {

// Used for the consent file alone; the queues lie in whatever folder the Recorder was given.
constexpr const char* kFolder = "telemetry";
constexpr const char* kOutbox = "outbox.jsonl";
constexpr const char* kHeartbeats = "heartbeats.jsonl";
constexpr const char* kConsent = "consent.json";

// A line that parsed but is not of the queue's shape.
std::unexpected<json::Error> refused(std::string reason) {
  return std::unexpected(json::Error{std::move(reason), std::nullopt});
}

std::expected<Os, json::Error> os_of(const json::Tree& value) {
  if (!value.is_string()) return refused("os is not a text");
  const auto& text = value.get_ref<const std::string&>();
  // Compares with os_text, so reading and writing share one spelling. A new Os value has to be
  // added to this list too, or its lines are refused when read back. Case counts: "Linux" is
  // unknown.
  for (Os os : {Os::Windows, Os::Macos, Os::Linux}) {
    if (text == os_text(os)) return os;
  }
  return refused(fmt::format("unknown os \"{}\"", text));
}

std::expected<Version, json::Error> version_of(const json::Tree& value) {
  if (!value.is_array() || value.size() != 3) return refused("version is not three numbers");
  Version out{};
  for (std::size_t i = 0; i < 3; ++i) {
    const json::Tree& part = value[i];
    // Negative numbers and fractions are not unsigned and are refused. The range is checked before
    // the cast below, which would turn 65536 into 0.
    if (!part.is_number_unsigned() || part.get<std::uint64_t>() > 65535) {
      return refused("version is not three numbers");
    }
    out[i] = static_cast<std::uint16_t>(part.get<std::uint64_t>());
  }
  return out;
}

// The "os" and "version" members every queue line carries.
std::expected<Os, json::Error> os_member(const json::Tree& object) {
  const auto os = object.find("os");
  if (os == object.end()) return refused("no os");
  return os_of(*os);
}

std::expected<Version, json::Error> version_member(const json::Tree& object) {
  const auto version = object.find("version");
  if (version == object.end()) return refused("no version");
  return version_of(*version);
}

std::expected<json::Tree, json::Error> object_of(std::string_view line) {
  auto tree = json::parse_tree(line);
  if (!tree) return std::unexpected(std::move(tree.error()));
  if (!tree->is_object()) return refused("not an object");
  return std::move(*tree);
}

json::Tree version_tree(const Version& v) { return json::Tree::array({v[0], v[1], v[2]}); }

// The lines of a queue file that read; none when it is missing or unreadable.
template <typename T, typename Read>
std::vector<T> read_queue(const std::filesystem::path& file, Read read) {
  std::vector<T> out;
  auto bytes = store::read_file(file);
  // The first test catches a failed read, the second an absent file.
  if (!bytes || !*bytes) return out;
  std::string_view rest = **bytes;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    // A last line without a newline still counts: `end` is then npos, the line takes all that is
    // left, and `rest` becomes empty. "a\nb" gives "a" and then "b".
    const std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (line.find_first_not_of(" \t\r") == std::string_view::npos) continue;
    if (auto item = read(line)) out.push_back(std::move(*item));
  }
  return out;
}

std::expected<void, sys::Error> remove_file(const std::filesystem::path& file) {
  if (::unlink(file.c_str()) == 0 || errno == ENOENT) return {};
  return std::unexpected(sys::Error::from_errno(errno, "unlink"));
}

// Holds a full copy of the file's bytes, not just a length, so that forget_sent can tell whether
// the file still begins with them. A failed read gives an empty mark, which forgets nothing.
QueueMark mark_of(const std::filesystem::path& file) {
  auto bytes = store::read_file(file);
  if (!bytes || !*bytes) return {};
  return {std::move(**bytes)};
}

// Drops what was read from the front of the file, whole lines since appends
// are, and keeps the rest in place of the file; nothing left: the file goes.
// (A file's inode number says nothing here: a queue removed and begun again
// often gets the same one.)
std::expected<void, sys::Error> forget_sent(const std::filesystem::path& file, const QueueMark& mark) {
  // Every file starts with an empty text, so without this test an empty mark would rewrite the
  // whole queue for nothing.
  if (mark.read.empty()) return {};
  const auto bytes = TRY(store::read_file(file));
  if (!bytes || !bytes->starts_with(mark.read)) return {};
  if (bytes->size() == mark.read.size()) return remove_file(file);
  // With a mark of "a\nb\n" and a file of "a\nb\nc\n", the file becomes "c\n".
  return sys::write_private(file, std::string_view(*bytes).substr(mark.read.size()));
}

}  // namespace

std::string_view os_text(Os os) {
  // Without a default case a compiler can warn when a new Os value is not handled; the last return
  // serves values outside the enum.
  switch (os) {
    case Os::Windows:
      return "windows";
    case Os::Macos:
      return "macos";
    case Os::Linux:
      return "linux";
  }
  return "";
}

// The first member that is missing or of the wrong type decides the reason given; members not
// named here are ignored.
std::expected<Heartbeat, json::Error> read_heartbeat(std::string_view line) {
  const json::Tree object = TRY(object_of(line));
  Heartbeat beat;
  const auto clean = object.find("clean_exit");
  if (clean == object.end() || !clean->is_boolean()) return refused("clean_exit is not a boolean");
  beat.clean_exit = clean->get<bool>();
  beat.os = TRY(os_member(object));
  beat.version = TRY(version_member(object));
  return beat;
}

std::expected<Envelope, json::Error> read_envelope(std::string_view line) {
  const json::Tree object = TRY(object_of(line));
  Envelope envelope;
  const auto event = object.find("event");
  if (event == object.end() || !event->is_object()) return refused("event is not an object");
  const auto tag = event->find("event");
  if (tag == event->end() || !tag->is_string()) return refused("the event has no name");
  envelope.event.name = tag->get<std::string>();
  for (auto it = event->begin(); it != event->end(); ++it) {
    if (it.key() == "event") continue;
    // Kept as JSON text, quotes included: a text value a is held as "a" with its quotes, which
    // lets envelope_line parse it back to the same value.
    envelope.event.fields.emplace_back(it.key(), it->dump());
  }
  const auto hour = object.find("hour");
  if (hour == object.end() || !hour->is_number_integer()) return refused("hour is not a number");
  envelope.hour = hour->get<std::int64_t>();
  envelope.os = TRY(os_member(object));
  envelope.version = TRY(version_member(object));
  return envelope;
}

std::string heartbeat_line(const Heartbeat& heartbeat) {
  json::Tree line = json::Tree::object();
  line["clean_exit"] = heartbeat.clean_exit;
  line["os"] = std::string(os_text(heartbeat.os));
  line["version"] = version_tree(heartbeat.version);
  // dump without an indent gives one line and escapes newlines inside texts, so a record cannot
  // break the split by lines in read_queue.
  return line.dump();
}

std::string envelope_line(const Envelope& envelope) {
  json::Tree event = json::Tree::object();
  event["event"] = envelope.event.name;
  for (const auto& [name, value] : envelope.event.fields) {
    auto parsed = json::parse_tree(value);
    // A value that is not valid JSON becomes null, which keeps the rest of the event and leaves
    // the line readable.
    event[name] = parsed ? std::move(*parsed) : json::Tree();
  }
  json::Tree line = json::Tree::object();
  line["event"] = std::move(event);
  line["hour"] = envelope.hour;
  line["os"] = std::string(os_text(envelope.os));
  line["version"] = version_tree(envelope.version);
  return line.dump();
}

// The consent is not looked at here: it decides what gets queued, not what can be read back.
std::vector<Envelope> Recorder::pending() const { return read_queue<Envelope>(folder_ / kOutbox, read_envelope); }

std::vector<Heartbeat> Recorder::pending_heartbeats() const {
  return read_queue<Heartbeat>(folder_ / kHeartbeats, read_heartbeat);
}

namespace {

// One line at the end of a queue file, made private and with its folder
// when missing; any failure leaves the queue as it was.
void append_line(const std::filesystem::path& file, const std::string& line) {
  if (!store::make_folders(file.parent_path())) return;
  // O_APPEND puts each write at the current end of the file. The mode counts only when the file is
  // created, and O_CLOEXEC keeps the descriptor out of programs started meanwhile.
  const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  // The newline is joined on beforehand so that the line and its end are handed over in the same
  // call.
  const std::string bytes = line + "\n";
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
    // An interrupted call wrote nothing and is repeated; a short one goes on from `done`.
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) break;
    done += static_cast<std::size_t>(wrote);
  }
  ::close(fd);
}

}  // namespace

void Recorder::queue_heartbeat(bool clean_exit, std::string_view version) const {
  // The version comes from the caller and not from `version_`, since the session reported may have
  // run another version.
  if (!consent_.heartbeat) return;
  append_line(folder_ / kHeartbeats,
              heartbeat_line({.version = version_numbers(version), .os = os_, .clean_exit = clean_exit}));
}

void Recorder::record(const Event& event, std::int64_t unix_seconds) const {
  if (!consent_.usage) return;
  // Rounds down to the start of the hour, before 1970 too: 7300 gives 7200, and -1 gives -3600. A
  // plain remainder would keep its minus sign and round -1 up to 0.
  const std::int64_t hour = unix_seconds - ((unix_seconds % 3600) + 3600) % 3600;
  append_line(folder_ / kOutbox, envelope_line({.event = event, .hour = hour, .os = os_, .version = version_}));
}

void Recorder::forget() const { (void)try_forget(); }
void Recorder::forget_heartbeats() const { (void)try_forget_heartbeats(); }
std::expected<void, sys::Error> Recorder::try_forget() const { return remove_file(folder_ / kOutbox); }
std::expected<void, sys::Error> Recorder::try_forget_heartbeats() const { return remove_file(folder_ / kHeartbeats); }

// A mark does not say which queue it came from: one taken here belongs to try_forget_sent, one
// from heartbeats_mark to try_forget_sent_heartbeats.
QueueMark Recorder::events_mark() const { return mark_of(folder_ / kOutbox); }
QueueMark Recorder::heartbeats_mark() const { return mark_of(folder_ / kHeartbeats); }
std::expected<void, sys::Error> Recorder::try_forget_sent(const QueueMark& mark) const {
  return forget_sent(folder_ / kOutbox, mark);
}
std::expected<void, sys::Error> Recorder::try_forget_sent_heartbeats(const QueueMark& mark) const {
  return forget_sent(folder_ / kHeartbeats, mark);
}

Consent load_consent(const std::filesystem::path& state_dir) {
  Consent consent;
  auto bytes = store::read_file(state_dir / kFolder / kConsent);
  if (!bytes || !*bytes) return consent;
  auto object = object_of(**bytes);
  if (!object) return consent;
  // Each member is judged on its own: with {"usage":"yes","heartbeat":false} usage keeps its
  // default and the heartbeat is still turned off.
  if (auto it = object->find("usage"); it != object->end() && it->is_boolean()) consent.usage = it->get<bool>();
  if (auto it = object->find("heartbeat"); it != object->end() && it->is_boolean()) {
    consent.heartbeat = it->get<bool>();
  }
  return consent;
}

// A Recorder holds its own copy of the consent, so one that already exists does not notice a
// change saved here.
std::expected<void, sys::Error> save_consent(const std::filesystem::path& state_dir, const Consent& consent) {
  TRY(store::make_folders(state_dir / kFolder));
  json::Tree object = json::Tree::object();
  object["usage"] = consent.usage;
  object["heartbeat"] = consent.heartbeat;
  return sys::write_private(state_dir / kFolder / kConsent, object.dump(2) + "\n");
}

Version version_numbers(std::string_view version) {
  Version out{};
  std::size_t part = 0;
  std::size_t start = 0;
  // `start` may equal the size, which makes the part after a closing separator an empty field:
  // "1." gives 1, 0, 0. For "1.4.2-rc.1" the loop stops after three parts and never reaches "rc".
  while (part < 3 && start <= version.size()) {
    const std::size_t end = version.find_first_of(".-+", start);
    const std::string_view field = version.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    unsigned value = 0;
    auto [ptr, ec] = std::from_chars(field.data(), field.data() + field.size(), value);
    // The whole field has to be digits and in range: "4a" counts 0 and not 4, and so does "70000".
    out[part] = ec == std::errc() && ptr == field.data() + field.size() && value <= 65535 ? static_cast<std::uint16_t>(value) : 0;
    ++part;
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return out;
}

}  // namespace telemetry
