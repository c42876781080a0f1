// One message from the relay's WebSocket, read piece by piece: a message
// over the limit is read to its end and dropped, so a peer on the channel
// can neither make this side hold many megabytes nor end its session by
// sending them (the WebSocket's own limit would close the connection).
// Header-only for the socket and its fuzz target, which runs it over a
// stream of bytes.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/core/flat_buffer.hpp>

namespace companion_client {

// What one finished read gave.
struct ReadMessage {
  boost::beast::error_code error;  // the read failed: nothing else is set
  std::optional<std::string> text;  // a text message within the limit
  std::size_t dropped = 0;          // the size of a message over the limit
};

template <typename Ws>
class MessageRead {
 public:
  // `on_piece` runs for every piece that arrives, on the stream's thread.
  MessageRead(Ws& ws, std::size_t max_message, std::size_t piece, std::function<void()> on_piece)
      : ws_(ws), max_(max_message), piece_(piece), on_piece_(std::move(on_piece)) {}

  // Starts reading the next message unless one is under way or its end not
  // yet taken; the stream's context runs it.
  void start() {
    if (reading_ || done_) return;
    reading_ = true;
    next_piece();
  }

  // The finished read, once; none while it goes on (or none was started).
  std::optional<ReadMessage> take() {
    if (!done_) return std::nullopt;
    done_ = false;
    ReadMessage out;
    out.error = error_;
    if (!error_) {
      if (dropped_ > 0) {
        out.dropped = dropped_ + buffer_.size();
      } else if (text_) {
        out.text = boost::beast::buffers_to_string(buffer_.data());
      }
    }
    buffer_.consume(buffer_.size());
    dropped_ = 0;
    return out;
  }

 private:
  void next_piece() {
    ws_.async_read_some(buffer_, piece_, [this](boost::beast::error_code ec, std::size_t) {
      if (!ec) {
        if (on_piece_) on_piece_();
        // Past the limit, what came so far is let go and only counted.
        if (buffer_.size() > max_) {
          dropped_ += buffer_.size();
          buffer_.consume(buffer_.size());
        }
        if (!ws_.is_message_done()) return next_piece();
        text_ = ws_.got_text();
      }
      error_ = ec;
      reading_ = false;
      done_ = true;
    });
  }

  Ws& ws_;
  std::size_t max_;
  std::size_t piece_;
  std::function<void()> on_piece_;
  boost::beast::flat_buffer buffer_;
  bool reading_ = false;
  bool done_ = false;
  bool text_ = false;
  std::size_t dropped_ = 0;
  boost::beast::error_code error_;
};

}  // namespace companion_client
