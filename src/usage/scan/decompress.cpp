#include "usage/scan/decompress.h"

#include <unistd.h>
#include <zstd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <vector>

#include "usage/side_file/regular_file.h"

namespace usage::scan {

struct ZstdStream::Context {
  ZSTD_DCtx* dctx = ZSTD_createDCtx();
  std::vector<char> in = std::vector<char>(kReadBuffer);
  std::vector<char> out = std::vector<char>(ZSTD_DStreamOutSize());
  ~Context() { ZSTD_freeDCtx(dctx); }
};

ZstdStream::ZstdStream(FramePlace place)
    : context_(std::make_unique<Context>()), input_(place.input), position_(place.decoded), frame_(place) {}

ZstdStream::~ZstdStream() = default;
ZstdStream::ZstdStream(ZstdStream&&) noexcept = default;
ZstdStream& ZstdStream::operator=(ZstdStream&&) noexcept = default;

std::optional<ZstdStream> ZstdStream::at(FramePlace place) {
  ZstdStream stream(place);
  if (stream.context_->dctx == nullptr) return std::nullopt;
  return stream;
}

Step ZstdStream::read(int fd, uint64_t skip_to, uint64_t max_decoded, uint64_t max_input, FramePlace floor,
                      std::string& text) {
  Context& c = *context_;
  Step step;
  step.last_frame = frame_;
  step.line_frame = frame_.decoded <= skip_to ? frame_ : floor;
  // Everything up to here is consumed once the caller takes what follows.
  uint64_t line_end = skip_to;
  size_t len = 0;  // bytes in the input buffer, which starts at input_ - pos
  size_t pos = 0;

  // Refills the buffer at input_; false when nothing more can be read.
  auto fill = [&] {
    const uint64_t room = std::min<uint64_t>(c.in.size(), max_input - step.input);
    ssize_t n = 0;
    do {
      n = ::pread(fd, c.in.data(), static_cast<size_t>(room), static_cast<off_t>(input_));
    } while (n < 0 && errno == EINTR);
    len = n > 0 ? static_cast<size_t>(n) : 0;
    pos = 0;
    return len > 0;
  };
  // Decoded bytes handed over: first to the skipped part, then the text.
  auto hand = [&](const char* p, size_t n) {
    step.decoded += n;
    if (position_ < skip_to) {
      const size_t drop = static_cast<size_t>(std::min<uint64_t>(n, skip_to - position_));
      position_ += drop;
      p += drop;
      n -= drop;
    }
    if (n == 0) return;
    if (const void* lf = ::memrchr(p, '\n', n)) {
      line_end = position_ + static_cast<uint64_t>(static_cast<const char*>(lf) - p) + 1;
      step.line_frame = frame_;  // every place passed lies before this line feed
    }
    text.append(p, n);
    position_ += n;
  };

  bool need_input = true;
  for (;;) {
    if (step.decoded >= max_decoded) {
      step.stop = Stop::Capped;
      return step;
    }
    if ((!in_frame_ || need_input) && pos == len) {
      if (step.input >= max_input) {
        step.stop = Stop::Capped;
        return step;
      }
      if (!fill()) {
        // Between frames the data has ended; inside one it was cut short.
        step.stop = in_frame_ ? Stop::Broken : Stop::End;
        step.waiting = in_frame_;
        return step;
      }
    }
    if (!in_frame_) {
      ZSTD_DCtx_reset(c.dctx, ZSTD_reset_session_only);
      in_frame_ = true;
    }
    ZSTD_inBuffer in{c.in.data(), len, pos};
    ZSTD_outBuffer out{c.out.data(), static_cast<size_t>(std::min<uint64_t>(c.out.size(), max_decoded - step.decoded)),
                       0};
    const size_t ret = ZSTD_decompressStream(c.dctx, &out, &in);
    const size_t took = in.pos - pos;
    step.input += took;
    input_ += took;
    pos = in.pos;
    if (ZSTD_isError(ret) || (took == 0 && out.pos == 0 && ret != 0 && pos < len)) {
      step.stop = Stop::Broken;
      return step;
    }
    hand(c.out.data(), out.pos);
    if (ret == 0) {
      in_frame_ = false;
      frame_ = FramePlace{input_, position_};
      step.last_frame = frame_;
      if (frame_.decoded <= line_end) step.line_frame = frame_;
    }
    // A full output buffer may hide more decoded bytes behind it.
    need_input = out.pos < out.size;
  }
}

std::optional<Decoded> decompress(const std::filesystem::path& path, uint64_t skip, uint64_t cap) {
  auto file = open_regular(path);
  if (!file) return std::nullopt;
  auto stream = ZstdStream::at(FramePlace{});
  if (!stream) return std::nullopt;
  constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
  Decoded out;
  const Step step = stream->read(file->fd.get(), skip, cap > kMax - skip ? kMax : skip + cap, kMax, {}, out.text);
  out.position = stream->position();
  out.stop = step.stop;
  return out;
}

}  // namespace usage::scan
