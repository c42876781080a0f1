#include "korvaled/testing/test_client.h"

#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <fmt/format.h>

#include "host_client/endpoint.h"
#include "host_wire/codec.h"
#include "platform/sys/unix_socket.h"
#include "test_support/test_support.h"

namespace korvaled::testing {

namespace terminal = host_wire::terminal;
using Clock = std::chrono::steady_clock;

// ---- WireClient

WireClient::WireClient(sys::Fd fd) : fd_(std::move(fd)) {
  reader_ = std::thread([this] { read_loop(); });
}

std::expected<std::unique_ptr<WireClient>, std::string> WireClient::connect(const std::filesystem::path& socket) {
  auto fd = sys::unix_connect(socket.string(), 5s);
  if (!fd) return std::unexpected(fd.error().text());
  return std::unique_ptr<WireClient>(new WireClient(std::move(*fd)));
}

WireClient::~WireClient() {
  ::shutdown(fd_.get(), SHUT_RDWR);
  hold_reading(false);
  if (reader_.joinable()) reader_.join();
}

void WireClient::hold_reading(bool held) {
  {
    std::lock_guard lock(hold_mutex_);
    held_ = held;
  }
  hold_changed_.notify_all();
}

void WireClient::hold_pongs(bool held) {
  std::lock_guard pongs(pongs_mutex_);
  pongs_held_ = held;
  if (held) return;
  std::lock_guard lock(write_mutex_);
  for (const hw::HostFrame& pong : held_pongs_) {
    // Counted before it is written, so that whoever hears what the service
    // made of the answer finds it counted.
    pings_.fetch_add(1);
    (void)hw::codec::write_frame(fd_.get(), pong);
  }
  held_pongs_.clear();
}

void WireClient::read_loop() {
  hw::codec::FrameReader reader(fd_.get());
  for (;;) {
    {
      std::unique_lock lock(hold_mutex_);
      hold_changed_.wait(lock, [&] { return !held_; });
    }
    auto frame = reader.read_frame();
    if (!frame) {
      std::lock_guard lock(error_mutex_);
      read_error_ = frame.error().text();
      break;
    }
    if (!*frame) break;
    // The service asks whether this desktop is there: answered at once, as
    // a desktop's reader does, and never taken for an answer; while held,
    // not before the hold ends (a ping read as it began included).
    if (std::holds_alternative<hw::body::Ping>((*frame)->body)) {
      {
        std::unique_lock lock(hold_mutex_);
        hold_changed_.wait(lock, [&] { return !held_; });
      }
      hw::HostFrame pong;
      pong.session_epoch = (*frame)->session_epoch;
      pong.request_id = (*frame)->request_id;
      pong.body = hw::body::Pong{};
      std::lock_guard pongs(pongs_mutex_);
      if (pongs_held_) {
        held_pongs_.push_back(std::move(pong));
        continue;
      }
      pings_.fetch_add(1);  // before the write, as above
      {
        std::lock_guard lock(write_mutex_);
        (void)hw::codec::write_frame(fd_.get(), pong);
      }
      continue;
    }
    incoming_->send(std::move(**frame));
  }
  incoming_->close();
}

std::string WireClient::read_error() {
  std::lock_guard lock(error_mutex_);
  return read_error_;
}

std::uint64_t WireClient::send(hw::FrameBody body) {
  hw::HostFrame frame;
  frame.request_id = next_id_++;
  frame.body = std::move(body);
  std::lock_guard lock(write_mutex_);
  (void)hw::codec::write_frame(fd_.get(), frame);
  return *frame.request_id;
}

bool WireClient::send_raw(std::string_view bytes) {
  std::lock_guard lock(write_mutex_);
  return hw::codec::write_all(fd_.get(), bytes).has_value();
}

void WireClient::close_write() { ::shutdown(fd_.get(), SHUT_WR); }

void WireClient::absorb(hw::HostFrame frame) {
  if (const auto* batch = std::get_if<hw::body::TerminalRecords>(&frame.body)) {
    auto& records = records_[batch->payload.terminal_id];
    records.insert(records.end(), batch->payload.items.begin(), batch->payload.items.end());
  }
  backlog_.push_back(std::move(frame));
}

bool WireClient::pump(Clock::time_point deadline) {
  if (closed_) return false;
  auto frame = incoming_->recv_until(deadline);
  if (!frame) {
    if (incoming_->closed() && incoming_->size() == 0) closed_ = true;
    return !closed_;
  }
  absorb(std::move(*frame));
  while (auto more = incoming_->try_recv()) absorb(std::move(*more));
  return true;
}

std::optional<hw::FrameBody> WireClient::reply(std::uint64_t request_id, std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  for (;;) {
    for (auto it = backlog_.begin(); it != backlog_.end(); ++it) {
      if (it->request_id == request_id) {
        hw::FrameBody body = std::move(it->body);
        backlog_.erase(it);
        return body;
      }
    }
    if (Clock::now() >= deadline || !pump(deadline)) return std::nullopt;
  }
}

std::optional<hw::FrameBody> WireClient::push(const std::function<bool(const hw::FrameBody&)>& match,
                                              std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  for (;;) {
    for (auto it = backlog_.begin(); it != backlog_.end(); ++it) {
      if (!it->request_id && match(it->body)) {
        hw::FrameBody body = std::move(it->body);
        backlog_.erase(it);
        return body;
      }
    }
    if (Clock::now() >= deadline || !pump(deadline)) return std::nullopt;
  }
}

std::vector<hw::HostFrame> WireClient::backlog() {
  while (auto more = incoming_->try_recv()) absorb(std::move(*more));
  return {backlog_.begin(), backlog_.end()};
}

std::optional<hw::NegotiatedHandshake> WireClient::handshake() {
  auto answer = call(hw::body::HandshakeRequest{hw::client_handshake_request()});
  if (!answer) return std::nullopt;
  const auto* handshake = std::get_if<hw::body::Handshake>(&*answer);
  if (handshake == nullptr) return std::nullopt;
  return handshake->payload;
}

std::optional<hw::AttachmentAdmission> WireClient::attach(const std::string& desktop_id, const std::string& token,
                                                          hw::Access access, bool take_over) {
  auto answer = call(hw::body::Attach{hw::Attach{desktop_id, token, access, take_over}});
  if (!answer) return std::nullopt;
  const auto* admission = std::get_if<hw::body::AttachmentAdmission>(&*answer);
  if (admission == nullptr) return std::nullopt;
  return admission->payload;
}

bool WireClient::wait_closed(std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  while (pump(deadline)) {
    if (Clock::now() >= deadline) return false;
  }
  return closed_;
}

std::optional<terminal::TerminalOperationResult> WireClient::terminal(terminal::TerminalOperation op,
                                                                      std::chrono::milliseconds limit) {
  auto answer = call(hw::body::TerminalOperation{std::move(op)}, limit);
  if (!answer) return std::nullopt;
  const auto* result = std::get_if<hw::body::TerminalOperationResult>(&*answer);
  if (result == nullptr) return std::nullopt;
  return result->payload;
}

std::optional<std::string> WireClient::bridge_sync(const hw::bridge::Topology& topology) {
  auto answer = call(hw::body::BridgeSync{topology});
  if (!answer) return std::nullopt;
  const auto* synced = std::get_if<hw::body::BridgeSynced>(&*answer);
  if (synced == nullptr) return std::nullopt;
  return synced->endpoint;
}

std::uint64_t WireClient::open_attached(terminal::op::Create create) {
  auto created = terminal(std::move(create));
  if (!created || !std::holds_alternative<terminal::result::Created>(*created)) return 0;
  const auto id = std::get<terminal::result::Created>(*created).terminal_id;
  auto attached = terminal(terminal::op::Attach{id, std::nullopt});
  if (!attached || !std::holds_alternative<terminal::result::Attached>(*attached)) return 0;
  return id;
}

std::vector<terminal::TerminalRecord> WireClient::records(std::uint64_t terminal_id) {
  while (auto more = incoming_->try_recv()) absorb(std::move(*more));
  return records_[terminal_id];
}

bool WireClient::watch_records(std::uint64_t terminal_id,
                               const std::function<bool(const terminal::TerminalRecord&)>& seen,
                               std::chrono::milliseconds limit) {
  // Hands over records in order; what follows the one that satisfied
  // `seen` is kept for later calls.
  auto hand_over = [&](std::vector<terminal::TerminalRecord> records) {
    for (size_t i = 0; i < records.size(); ++i) {
      if (!seen(records[i])) continue;
      auto& kept = records_[terminal_id];
      kept.insert(kept.end(), std::make_move_iterator(records.begin() + static_cast<std::ptrdiff_t>(i) + 1),
                  std::make_move_iterator(records.end()));
      return true;
    }
    return false;
  };
  auto stored = std::move(records_[terminal_id]);
  records_.erase(terminal_id);
  if (hand_over(std::move(stored))) return true;
  const auto deadline = Clock::now() + limit;
  while (auto batch = next_records(deadline, terminal_id)) {
    if (hand_over(std::move(batch->items))) return true;
  }
  return false;
}

bool WireClient::watch_all_records(const std::function<bool(std::uint64_t, const terminal::TerminalRecord&)>& seen,
                                   std::chrono::milliseconds limit) {
  // What follows the record that satisfied `seen` is kept for later calls.
  auto hand_over = [&](std::uint64_t terminal_id, std::vector<terminal::TerminalRecord> records) {
    for (size_t i = 0; i < records.size(); ++i) {
      if (!seen(terminal_id, records[i])) continue;
      auto& kept = records_[terminal_id];
      kept.insert(kept.begin(), std::make_move_iterator(records.begin() + static_cast<std::ptrdiff_t>(i) + 1),
                  std::make_move_iterator(records.end()));
      return true;
    }
    return false;
  };
  auto stored = std::move(records_);
  records_.clear();
  for (auto it = stored.begin(); it != stored.end(); ++it) {
    if (!hand_over(it->first, std::move(it->second))) continue;
    for (auto rest = std::next(it); rest != stored.end(); ++rest) records_[rest->first] = std::move(rest->second);
    return true;
  }
  const auto deadline = Clock::now() + limit;
  while (auto batch = next_records(deadline)) {
    if (hand_over(batch->terminal_id, std::move(batch->items))) return true;
  }
  return false;
}

std::optional<terminal::TerminalRecords> WireClient::next_records(Clock::time_point deadline,
                                                                 std::optional<std::uint64_t> only) {
  while (!closed_) {
    auto frame = incoming_->recv_until(deadline);
    if (!frame) {
      if (incoming_->closed() && incoming_->size() == 0) closed_ = true;
      if (Clock::now() >= deadline) return std::nullopt;
      continue;
    }
    auto* batch = std::get_if<hw::body::TerminalRecords>(&frame->body);
    if (batch == nullptr || (only && batch->payload.terminal_id != *only)) {
      absorb(std::move(*frame));
      continue;
    }
    return std::move(batch->payload);
  }
  return std::nullopt;
}

bool WireClient::watch_frames(const std::function<bool(const hw::HostFrame&)>& seen,
                              std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  while (!closed_) {
    auto frame = incoming_->recv_until(deadline);
    if (!frame) {
      if (incoming_->closed() && incoming_->size() == 0) closed_ = true;
      if (Clock::now() >= deadline) return false;
      continue;
    }
    if (seen(*frame)) return true;
  }
  return false;
}

std::string WireClient::output(std::uint64_t terminal_id) {
  std::string out;
  for (const auto& record : records(terminal_id)) {
    if (const auto* o = std::get_if<terminal::event::Output>(&record.event)) out.append(o->bytes.view());
  }
  return out;
}

bool WireClient::wait_output(std::uint64_t terminal_id, std::string_view needle, std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  while (output(terminal_id).find(needle) == std::string::npos) {
    if (Clock::now() >= deadline || !pump(deadline)) return output(terminal_id).find(needle) != std::string::npos;
  }
  return true;
}

// ---- ServiceProcess

std::map<std::string, std::string> quiet_env() {
  return {{"KORVALE_NO_LOGIN_ENV", "1"}, {"KORVALE_SHELL", "/bin/sh"}, {"KORVALE_LOG", "info"}};
}

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

}  // namespace

ServiceOptions measured_memory(ServiceOptions options) {
  if (kSanitized) {
    const char* given = std::getenv("ASAN_OPTIONS");
    options.env["ASAN_OPTIONS"] = std::string(given != nullptr ? given : "") + ":quarantine_size_mb=8";
  }
  return options;
}

std::filesystem::path ServiceProcess::program() {
  const char* bin = std::getenv("KORVALED_BIN");
  return bin != nullptr ? std::filesystem::path(bin) : std::filesystem::path("korvaled");
}

std::expected<std::unique_ptr<ServiceProcess>, std::string> ServiceProcess::start(
    const std::filesystem::path& state_dir, ServiceOptions options) {
  sys::Command command;
  command.program = program().string();
  command.args = {"--state-dir", state_dir.string()};
  // The service leaves our process group and session; should this process
  // die without its destructors, the kernel still ends the service.
  if (std::filesystem::exists("/usr/bin/setpriv")) {
    command.args.insert(command.args.begin(), {"--pdeathsig", "KILL", command.program});
    command.program = "/usr/bin/setpriv";
  }
  command.args.insert(command.args.end(), options.extra_args.begin(), options.extra_args.end());
  if (!options.launcher.empty()) {
    command.args.insert(command.args.begin(), command.program);
    command.args.insert(command.args.begin(), options.launcher.begin() + 1, options.launcher.end());
    command.program = options.launcher.front();
  }
  command.env = quiet_env();
  for (auto& [name, value] : options.env) command.env[name] = value;
  // Its terminals inherit it, and what they leave running (a job sent to
  // the background) is found by it when the service goes.
  static std::atomic<unsigned> started{0};
  const std::string mark = fmt::format("{}-{}", ::getpid(), ++started);
  command.env[std::string(kServiceMark)] = mark;
  command.env_remove = {"KORVALE_STATE_DIR"};
  for (const auto& name : options.env_remove) {
    command.env.erase(name);
    command.env_remove.push_back(name);
  }
  command.stdout_mode = sys::OutputMode::Capture;
  command.stderr_mode = sys::OutputMode::Capture;
  command.output_cap = 1 << 20;
  auto child = sys::Child::spawn(command);
  if (!child) return std::unexpected(child.error().text());
  std::unique_ptr<ServiceProcess> service(new ServiceProcess(state_dir, std::move(*child)));
  service->mark_ = fmt::format("{}={}", kServiceMark, mark);

  // Ready once the endpoint file is there (written after the socket listens).
  const auto deadline = Clock::now() + 20s;
  const auto endpoint = service->run_dir() / "korvaled.json";
  while (!std::filesystem::exists(endpoint)) {
    if (auto ended = service->child_->wait_for(10ms); ended && *ended) {
      service->ended_ = true;
      return std::unexpected("korvaled ended at start: " + (*ended)->stderr_data);
    }
    if (Clock::now() >= deadline) return std::unexpected(std::string("korvaled did not start within 20 s"));
  }
  service->remember_sockets();
  return service;
}

void ServiceProcess::remember_sockets() {
  const auto info = host_client::endpoint::RuntimeFiles{run_dir()}.read_endpoint();
  if (!child_ || !info || info->pid != static_cast<std::uint32_t>(child_->pid())) return;
  if (auto folder = host_client::endpoint::socket_folder(*info); folder && *folder != run_dir()) sockets_ = *folder;
}

ServiceProcess::~ServiceProcess() {
  if (!sockets_) remember_sockets();
  if (child_ && !ended_) {
    (void)child_->kill();
    (void)child_->wait();
  }
  if (!mark_.empty()) {
    (void)test_support::wait_until([&] {
      const std::vector<pid_t> left = test_support::running_with(mark_);
      for (const pid_t pid : left) ::kill(pid, SIGKILL);
      return left.empty();
    });
  }
  if (sockets_) {
    std::error_code ignored;
    std::filesystem::remove_all(*sockets_, ignored);
  }
}

std::filesystem::path ServiceProcess::socket_dir() const {
  const auto info = host_client::endpoint::RuntimeFiles{run_dir()}.read_endpoint();
  if (!info) return run_dir();
  return host_client::endpoint::socket_folder(*info).value_or(run_dir());
}

pid_t ServiceProcess::pid() const { return child_->pid(); }

std::string ServiceProcess::token() const {
  std::ifstream in(run_dir() / "korvaled.token");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::unique_ptr<WireClient> ServiceProcess::attached(const std::string& desktop_id, hw::Access access,
                                                     bool take_over) const {
  auto client = connect();
  if (!client) return nullptr;
  if (!(*client)->handshake()) return nullptr;
  auto admission = (*client)->attach(desktop_id, token(), access, take_over);
  if (!admission || !std::holds_alternative<hw::admission::Admitted>(*admission)) return nullptr;
  return std::move(*client);
}

std::optional<sys::Output> ServiceProcess::wait_exit(std::chrono::milliseconds limit) {
  auto ended = child_->wait_for(limit);
  if (!ended || !*ended) return std::nullopt;
  ended_ = true;
  return std::move(**ended);
}

}  // namespace korvaled::testing
