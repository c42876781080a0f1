#include "korvale-desktop/canvas/saving/saving.h"

#include <fmt/format.h>

#include "diag/logging.h"
#include "korvale-desktop/canvas/files/files.h"
#include "korvale-desktop/canvas/host_copy/host_copy.h"
#include "korvale-desktop/canvas/notes/notes.h"
#include "korvale-desktop/canvas/notice/canvas_notice.h"

namespace korvale_desktop::canvas {
namespace {

constexpr std::chrono::milliseconds kFlushLimit{2000};

std::string save_failed(std::string_view why) {
  return fmt::format("The canvas could not be saved: {}. Your changes are kept; saving is tried again.", why);
}

}  // namespace

void Saving::failed(std::string notice) {
  save_notice_ = std::move(notice);
  deps_.notice.show(*save_notice_);
}

bool Saving::flush() {
  deps_.notes.flush_notes();
  deps_.files.save_file_edits_now();
  store_view();
  if (!deps_.writer) return true;
  const bool written = deps_.writer->flush(kFlushLimit);
  if (!written && !deps_.session.read_only) {
    diag::warn("canvas", "canvas not flushed", {{"path", deps_.session.path.string()}});
    failed(save_failed("the writer did not confirm the write"));
  }
  return written;
}

void Saving::write_reported(const store::WriteReport& report) {
  if (report.path != deps_.session.path) return;
  if (report.error) {
    failed(save_failed(*report.error));
  } else if (save_notice_ && deps_.notice.text() == save_notice_) {
    save_notice_.reset();
    deps_.notice.clear();
    if (deps_.redraw) deps_.redraw();
  }
}

// The core changes (and the session saves) only a viewport or a line that
// differs.
void Saving::store_view() {
  if (std::exchange(deps_.controller.camera_moved, false)) {
    const auto& camera = deps_.controller.camera;
    (void)deps_.dispatch(app_core::command::SetViewport{camera.x, camera.y, camera.zoom});
  }
  deps_.notes.store_reads();
}

void Saving::close_down() {
  (void)flush();
  // A removed canvas must not come back as a file through a later edit or a
  // write still queued for it.
  deps_.session.read_only = true;
  deps_.host_copy.drop();
}

}  // namespace korvale_desktop::canvas
