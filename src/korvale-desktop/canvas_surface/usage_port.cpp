/*
 * Maps a document port's address to its usage port in one process-wide table, with every access
 * under its mutex. The address is only a key and is not dereferenced here, so detach a document
 * before its address can be reused.
 */
#include "korvale-desktop/canvas_surface/usage_port.h"

#include <map>
#include <mutex>

namespace korvale_desktop::canvas_surface {
namespace {

struct Attached {
  std::mutex mutex;
  std::map<const DocumentPort*, std::shared_ptr<UsagePort>> ports;
};

// Never destroyed: a canvas still attached when the process ends keeps it.
Attached& attached() {
  static Attached& all = *new Attached();
  return all;
}

}  // namespace

void attach_usage(const DocumentPort* document, std::shared_ptr<UsagePort> port) {
  auto& all = attached();
  std::lock_guard lock(all.mutex);
  all.ports[document] = std::move(port);
}

void detach_usage(const DocumentPort* document) {
  std::shared_ptr<UsagePort> gone;  // released outside the lock
  auto& all = attached();
  // Declared after `gone`, so it is destroyed first: the mutex is free again when the port's last
  // reference may go.
  std::lock_guard lock(all.mutex);
  if (auto it = all.ports.find(document); it != all.ports.end()) {
    gone = std::move(it->second);
    all.ports.erase(it);
  }
}

std::shared_ptr<UsagePort> usage_of(const DocumentPort* document) {
  auto& all = attached();
  std::lock_guard lock(all.mutex);
  auto it = all.ports.find(document);
  // The caller gets its own reference, which outlives a later detach.
  return it == all.ports.end() ? nullptr : it->second;
}

}  // namespace korvale_desktop::canvas_surface
