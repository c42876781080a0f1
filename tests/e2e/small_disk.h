// A small disk for a test: a tmpfs of a given size over one folder, in a
// mount namespace of its own held open by a process that outlives the
// services started and killed in it (so it needs root). The services run
// inside the namespace through launcher(); the test reaches the folder
// through inside().
//
//   if (auto why = SmallDisk::unavailable(); !why.empty()) GTEST_SKIP() << why;
//   SmallDisk disk(state / "usage-stats", "8m");
//   options.launcher = disk.launcher();
//   ASSERT_TRUE(disk.fill());   // ... disk.free();
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/sys/process.h"
#include "test_support/test_support.h"

namespace e2e_disk {

class SmallDisk {
 public:
  static constexpr const char* kUnshare = "/usr/bin/unshare";
  static constexpr const char* kNsenter = "/usr/bin/nsenter";

  // Why this machine cannot give a small disk, or "" when it can: root, the
  // two util-linux programs and a tmpfs mount inside a new mount namespace
  // (a container without CAP_SYS_ADMIN refuses the last one).
  static std::string unavailable() {
    if (::geteuid() != 0) return "needs root to mount a small tmpfs";
    for (const char* program : {kUnshare, kNsenter}) {
      if (!std::filesystem::exists(program)) return std::string("needs ") + program + " (util-linux)";
    }
    sys::Command probe;
    probe.program = kUnshare;
    probe.args = {"--mount", "--propagation", "private", "--", "/bin/sh", "-c",
                  R"(d=$(mktemp -d) && mount -t tmpfs -o size=64k tmpfs "$d"; r=$?; umount "$d" 2>/dev/null; rmdir "$d"; exit $r)"};
    probe.stdout_mode = sys::OutputMode::Null;
    probe.stderr_mode = sys::OutputMode::Null;
    auto ran = sys::run(probe);
    if (!ran || ran->status.code != 0) return "this machine refuses a tmpfs mount in a new mount namespace";
    return "";
  }

  // `size` as mount takes it ("256k", "8m").
  explicit SmallDisk(const std::filesystem::path& folder, const std::string& size = "256k") : folder_(folder) {
    std::filesystem::create_directories(folder);
    // Mounts the tmpfs at $1, then holds the namespace open.
    const std::string mount_and_hold =
        "mount -t tmpfs -o size=" + size + R"(,mode=0700 tmpfs "$1" && exec sleep 100000)";
    sys::Command hold;
    hold.program = kUnshare;
    hold.args = {"--mount", "--propagation", "private", "--", "/bin/sh", "-c", mount_and_hold, "sh", folder.string()};
    hold.stdout_mode = sys::OutputMode::Null;
    hold.stderr_mode = sys::OutputMode::Null;
    auto child = sys::Child::spawn(hold);
    if (!child) {
      ADD_FAILURE() << child.error().text();
      return;
    }
    holder_ = std::move(*child);
    const std::filesystem::path mounts = std::filesystem::path("/proc") / std::to_string(holder_->pid()) / "mountinfo";
    if (!test_support::wait_until([&] {
          return test_support::read_text(mounts).find(" " + folder.string() + " ") != std::string::npos;
        })) {
      ADD_FAILURE() << "the tmpfs was not mounted";
    }
  }

  // What runs the service inside the namespace.
  std::vector<std::string> launcher() const {
    return {kNsenter, "--mount=/proc/" + std::to_string(holder_->pid()) + "/ns/mnt", "--"};
  }
  // The folder as the namespace sees it.
  std::filesystem::path inside() const {
    return std::filesystem::path("/proc") / std::to_string(holder_->pid()) / "root" / folder_.relative_path();
  }

  // Takes every free byte; whether the disk then was full.
  bool fill() {
    const std::filesystem::path filler = inside() / "filler";
    const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const std::string block(4096, 'x');
    int error = 0;
    for (;;) {
      if (::write(fd, block.data(), block.size()) < 0) {
        error = errno;
        break;
      }
    }
    // The last partial block too, byte by byte.
    while (::write(fd, "x", 1) == 1) {
    }
    ::close(fd);
    return error == ENOSPC;
  }
  void free() { std::filesystem::remove(inside() / "filler"); }

 private:
  std::filesystem::path folder_;
  std::optional<sys::Child> holder_;
};

}  // namespace e2e_disk
