#pragma once

#include <cstddef>
#include <iterator>
#include <string_view>

// A text's lines, walked in place: the pieces between line feeds, without
// them. A final line feed starts no further line, so "a\nb\n" and "a\nb"
// are both a and b, and the empty text has none. A carriage return before a
// line feed stays with its line: callers that read CR LF text drop it. No
// copy and no list is made, so a diff of hundreds of megabytes costs
// nothing beyond the text itself.
//
//   for (std::string_view line : text::lines(output)) ...
namespace text {

class Lines {
 public:
  class iterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = std::string_view;
    using difference_type = std::ptrdiff_t;
    using pointer = const std::string_view*;
    using reference = std::string_view;

    iterator() = default;
    explicit iterator(std::string_view rest) : rest_(rest), done_(rest.empty()) { take(); }
    std::string_view operator*() const { return line_; }
    iterator& operator++() {
      done_ = rest_.empty();
      take();
      return *this;
    }
    void operator++(int) { ++*this; }
    friend bool operator==(const iterator& a, const iterator& b) {
      return a.done_ == b.done_ && (a.done_ || a.rest_.data() == b.rest_.data());
    }

   private:
    void take() {
      if (done_) return;
      const size_t end = rest_.find('\n');
      line_ = rest_.substr(0, end);
      rest_ = end == std::string_view::npos ? std::string_view() : rest_.substr(end + 1);
    }
    std::string_view rest_;
    std::string_view line_;
    bool done_ = true;
  };

  explicit Lines(std::string_view text) : text_(text) {}
  iterator begin() const { return iterator(text_); }
  iterator end() const { return iterator(); }

 private:
  std::string_view text_;
};

inline Lines lines(std::string_view text) { return Lines(text); }

}  // namespace text
