#include "usage/scan/decompress.h"

#include <zstd.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace usage::scan {

namespace {

// The compressed bytes, refilled a buffer at a time.
class Input {
 public:
  explicit Input(std::FILE* file) : file_(file), buffer_(kReadBuffer) {}

  // At least one unread byte is in the buffer; false at end or on a read error.
  bool fill() {
    if (pos_ < len_) return true;
    if (failed_) return false;
    len_ = std::fread(buffer_.data(), 1, buffer_.size(), file_);
    pos_ = 0;
    if (len_ < buffer_.size()) failed_ = true;  // end of file or error: no later read
    return len_ > 0;
  }
  ZSTD_inBuffer view() const { return {buffer_.data(), len_, pos_}; }
  void advance_to(size_t pos) { pos_ = pos; }

 private:
  std::FILE* file_;
  std::vector<char> buffer_;
  size_t len_ = 0;
  size_t pos_ = 0;
  bool failed_ = false;
};

}  // namespace

std::optional<Decoded> decompress(const std::filesystem::path& path, uint64_t skip, uint64_t cap) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rbe"), std::fclose);
  if (!file) return std::nullopt;
  std::unique_ptr<ZSTD_DCtx, size_t (*)(ZSTD_DCtx*)> dctx(ZSTD_createDCtx(), ZSTD_freeDCtx);
  if (!dctx) return std::nullopt;

  Decoded out;
  Input input(file.get());
  std::vector<char> chunk(ZSTD_DStreamOutSize());
  while (true) {
    if (!input.fill()) {
      out.stop = Stop::End;
      return out;
    }
    // One frame: from its header to its end.
    ZSTD_DCtx_reset(dctx.get(), ZSTD_reset_session_only);
    bool frame_done = false;
    bool need_input = true;
    while (!frame_done) {
      if (need_input && !input.fill()) {
        // The frame was cut short: what it gave so far stays.
        out.stop = Stop::Broken;
        return out;
      }
      ZSTD_inBuffer in = input.view();
      ZSTD_outBuffer dst{chunk.data(), chunk.size(), 0};
      size_t ret = ZSTD_decompressStream(dctx.get(), &dst, &in);
      input.advance_to(in.pos);
      if (ZSTD_isError(ret)) {
        out.stop = Stop::Broken;
        return out;
      }
      frame_done = ret == 0;
      // A full output buffer may hide more decoded bytes behind it.
      need_input = dst.pos < dst.size;
      // Hand the decoded bytes over: first to the skipped part, then the text.
      const char* p = chunk.data();
      size_t n = dst.pos;
      if (out.position < skip) {
        size_t drop = static_cast<size_t>(std::min<uint64_t>(n, skip - out.position));
        out.position += drop;
        p += drop;
        n -= drop;
      }
      size_t room = static_cast<size_t>(cap - out.text.size());
      size_t take = std::min(n, room);
      out.text.append(p, take);
      out.position += take;
      if (out.text.size() >= cap) {
        out.stop = Stop::Capped;
        return out;
      }
    }
  }
}

}  // namespace usage::scan
