#include "host_client/ping_answerer.h"

#include <mutex>

#include "host_client/internal/ping_answerer.h"

namespace host_client::client {

namespace {

// Held while the answerer is called, so that removing it waits for a call
// in progress: the answerer may reach what goes right after its removal.
std::mutex g_mutex;
PingAnswerer* g_installed = nullptr;

}  // namespace

PingAnswerer::PingAnswerer(AnswerPing answer) : answer_(std::move(answer)) {
  std::lock_guard lock(g_mutex);
  g_installed = this;
}

PingAnswerer::~PingAnswerer() {
  std::lock_guard lock(g_mutex);
  if (g_installed == this) g_installed = nullptr;
}

bool hand_to_ping_answerer(SendPong send) {
  std::lock_guard lock(g_mutex);
  if (g_installed == nullptr) return false;
  g_installed->answer_(std::move(send));
  return true;
}

}  // namespace host_client::client
