#include "platform/json/document.h"

#include <emmintrin.h>

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstring>
#include <limits>

#include "platform/json/internal/number_range.h"
#include "platform/json/packed.h"
#include "platform/text/hex.h"
#include "platform/text/runs.h"
#include "platform/text/utf8.h"

namespace json {
namespace {

// Thrown inside the parser only; parse() turns it into an Error.
struct SyntaxError {
  const char* message;
  uint32_t offset;  // the byte that was unexpected (or the end of the text)
};

bool is_space(unsigned char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

// A packed array scanned in one pass over blocks of sixty-four bytes. At
// every byte the literal that would end just before it is decoded from the
// three bytes before it, sixteen places at a time; the commas and the
// closing bracket then pick out the elements. The checks work on bit masks
// of the block: every byte before the bracket a digit or a comma, no empty
// element, none of four digits or more, none with a leading zero. Gives up
// (false) on anything else, including white space; the careful path then
// takes over.
bool scan_packed_fast(const unsigned char* p, const unsigned char* end, std::vector<uint16_t>& values,
                      const unsigned char*& close_at) {
  const ptrdiff_t available = end - p;
  const __m128i zero_char = _mm_set1_epi8('0');
  const __m128i nine = _mm_set1_epi8(9);
  const __m128i zero = _mm_setzero_si128();
  const __m128i hundred = _mm_set1_epi16(100);
  auto bits = [](__m128i mask) { return static_cast<uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(mask))); };

  struct Block {
    uint64_t digits = 0, commas = 0, closing = 0, zeros = 0;
  };
  alignas(16) uint16_t ending_here[64];  // the literal that would end just before each byte
  // Sixteen bytes from `at`, which may lie up to three bytes before p (the
  // bracket is at p[-1]). Near either end of the array a padded copy is
  // read, in which bytes outside the text are white space: neither a
  // digit, a comma nor a bracket.
  auto padded = [&](ptrdiff_t at) {
    alignas(16) unsigned char copy[16];
    for (ptrdiff_t k = 0; k < 16; ++k) copy[k] = at + k >= 0 && at + k < available ? p[at + k] : ' ';
    return _mm_load_si128(reinterpret_cast<const __m128i*>(copy));
  };
  auto direct = [&](ptrdiff_t at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at)); };
  auto scan_block = [&](ptrdiff_t at, auto load) __attribute__((always_inline)) {
    Block b;
    for (int k = 0; k < 4; ++k) {
      const ptrdiff_t from = at + 16 * k;
      const __m128i x0 = load(from);
      const __m128i v1 = _mm_sub_epi8(load(from - 1), zero_char);
      const __m128i v2 = _mm_sub_epi8(load(from - 2), zero_char);
      const __m128i v3 = _mm_sub_epi8(load(from - 3), zero_char);
      const int shift = 16 * k;
      b.digits |= bits(_mm_cmpeq_epi8(_mm_subs_epu8(_mm_sub_epi8(x0, zero_char), nine), zero)) << shift;
      b.commas |= bits(_mm_cmpeq_epi8(x0, _mm_set1_epi8(','))) << shift;
      b.closing |= bits(_mm_cmpeq_epi8(x0, _mm_set1_epi8(']'))) << shift;
      b.zeros |= bits(_mm_cmpeq_epi8(x0, zero_char)) << shift;
      // Only the places where an element ends are read, and there the byte
      // before is a digit (no element is empty); the digits before it
      // count only while they are digits too.
      const __m128i d2 = _mm_cmpeq_epi8(_mm_subs_epu8(v2, nine), zero);
      const __m128i d3 = _mm_cmpeq_epi8(_mm_subs_epu8(v3, nine), zero);
      const __m128i tens = _mm_and_si128(v2, d2);
      const __m128i hundreds = _mm_and_si128(v3, _mm_and_si128(d2, d3));
      // units + 10 * tens, at most 99: fits a byte, and the 16-bit shifts
      // of digits never carry into the next byte.
      const __m128i low = _mm_add_epi8(v1, _mm_add_epi8(_mm_slli_epi16(tens, 1), _mm_slli_epi16(tens, 3)));
      _mm_store_si128(
          reinterpret_cast<__m128i*>(ending_here + 16 * k),
          _mm_add_epi16(_mm_unpacklo_epi8(low, zero), _mm_mullo_epi16(_mm_unpacklo_epi8(hundreds, zero), hundred)));
      _mm_store_si128(
          reinterpret_cast<__m128i*>(ending_here + 16 * k + 8),
          _mm_add_epi16(_mm_unpackhi_epi8(low, zero), _mm_mullo_epi16(_mm_unpackhi_epi8(hundreds, zero), hundred)));
    }
    return b;
  };

  const size_t mark = values.size();
  size_t count = 0;
  uint64_t digits_before = 0;  // the previous block's digit and zero masks, for
  uint64_t zeros_before = 0;   // elements that started in it (p[-1] is the bracket)
  for (ptrdiff_t at = 0;; at += 64) {
    if (at >= available) return false;
    const Block b = at >= 3 && available - at >= 64 ? scan_block(at, direct) : scan_block(at, padded);
    const uint64_t d1 = b.digits << 1 | digits_before >> 63;
    const uint64_t d2 = b.digits << 2 | digits_before >> 62;
    const uint64_t d3 = b.digits << 3 | digits_before >> 61;
    const uint64_t zero1 = b.zeros << 1 | zeros_before >> 63;
    const uint64_t ok = b.digits | b.commas;
    uint64_t separators = b.commas | b.closing;
    const uint64_t empty = separators & ~d1;
    const uint64_t malformed = (b.digits & d1 & d2 & d3) | (b.digits & zero1 & ~d2);
    digits_before = b.digits;
    zeros_before = b.zeros;

    uint64_t through = ~uint64_t{0};  // the bytes of the array in this block
    if (b.closing) {
      const int index = __builtin_ctzll(b.closing);
      through = index == 63 ? ~uint64_t{0} : (uint64_t{2} << index) - 1;
      const uint64_t before = through >> 1;
      if ((ok & before) != before || (malformed & before)) return false;
      separators &= through;
    } else if (ok != ~uint64_t{0} || malformed) {
      return false;
    }
    if (empty & through) return false;

    // A block ends at most 32 elements, and picking them out may write 8
    // entries past them: room for that is made once per block.
    if (values.size() < mark + count + 40) values.resize(mark + 2 * count + 64);
    count += packed::select(separators, ending_here, values.data() + mark + count);
    if (b.closing) {
      values.resize(mark + count);
      close_at = p + at + __builtin_ctzll(b.closing);
      return true;
    }
  }
}

}  // namespace

class Parser {
 public:
  Parser(std::string_view text, Document& doc)
      : p_(reinterpret_cast<const unsigned char*>(text.data())), n_(static_cast<uint32_t>(text.size())), doc_(doc) {}

  void run() {
    skip_space();
    value(0);
    skip_space();
    if (i_ != n_) fail("trailing characters");
  }

 private:
  [[noreturn]] void fail(const char* message) { throw SyntaxError{message, i_}; }
  [[noreturn]] void fail_at_end(const char* message) { throw SyntaxError{message, n_}; }

  void skip_space() {
    while (i_ < n_ && is_space(p_[i_])) ++i_;
  }

  NodeId push(Kind kind, uint32_t begin) {
    doc_.nodes_.push_back(Node{begin, begin, 0, 0, kind, 0});
    return static_cast<NodeId>(doc_.nodes_.size() - 1);
  }

  void finish(NodeId id) {
    Node& node = doc_.nodes_[id];
    node.end = i_;
    node.next = static_cast<NodeId>(doc_.nodes_.size());
  }

  void value(int depth) {
    if (i_ >= n_) fail_at_end("EOF while parsing a value");
    switch (p_[i_]) {
      case '{':
        object(depth + 1);
        return;
      case '[':
        array(depth + 1);
        return;
      case '"':
        string();
        return;
      case 't':
        literal("true", Kind::True);
        return;
      case 'f':
        literal("false", Kind::False);
        return;
      case 'n':
        literal("null", Kind::Null);
        return;
      default:
        if (p_[i_] == '-' || (p_[i_] >= '0' && p_[i_] <= '9')) {
          number();
          return;
        }
        fail("expected value");
    }
  }

  void literal(std::string_view word, Kind kind) {
    const uint32_t begin = i_;
    for (char c : word) {
      if (i_ >= n_) fail_at_end("EOF while parsing a value");
      if (p_[i_] != static_cast<unsigned char>(c)) fail("expected ident");
      ++i_;
    }
    NodeId id = push(kind, begin);
    finish(id);
  }

  void number() {
    const uint32_t begin = i_;
    uint8_t flags = 0;
    if (p_[i_] == '-') {
      flags |= kNegative;
      ++i_;
      if (i_ >= n_) fail_at_end("EOF while parsing a value");
    }
    if (p_[i_] == '0') {
      ++i_;
    } else if (p_[i_] >= '1' && p_[i_] <= '9') {
      while (i_ < n_ && p_[i_] >= '0' && p_[i_] <= '9') ++i_;
    } else {
      fail("invalid number");
    }
    if (i_ < n_ && p_[i_] == '.') {
      flags |= kFloat;
      ++i_;
      if (i_ >= n_) fail_at_end("EOF while parsing a value");
      if (!(p_[i_] >= '0' && p_[i_] <= '9')) fail("invalid number");
      while (i_ < n_ && p_[i_] >= '0' && p_[i_] <= '9') ++i_;
    }
    if (i_ < n_ && (p_[i_] == 'e' || p_[i_] == 'E')) {
      flags |= kFloat;
      ++i_;
      if (i_ < n_ && (p_[i_] == '+' || p_[i_] == '-')) ++i_;
      if (i_ >= n_) fail_at_end("EOF while parsing a value");
      if (!(p_[i_] >= '0' && p_[i_] <= '9')) fail("invalid number");
      while (i_ < n_ && p_[i_] >= '0' && p_[i_] <= '9') ++i_;
    }
    // Integers of up to 18 digits always fit; longer ones and every float are
    // checked now so that a literal beyond the double range is refused here,
    // not later by whoever reads it.
    const uint32_t digits = i_ - begin - ((flags & kNegative) ? 1 : 0);
    if ((flags & kFloat) || digits > 18) {
      const std::string_view literal(reinterpret_cast<const char*>(p_ + begin), i_ - begin);
      if (internal::overflows_double(literal)) fail("number out of range");
    }
    NodeId id = push(Kind::Number, begin);
    doc_.nodes_[id].flags = flags;
    finish(id);
  }

  void string() {
    const uint32_t begin = i_;
    NodeId id = push(Kind::String, begin);
    ++i_;  // opening quote
    uint8_t flags = 0;
    for (;;) {
      // Fast path over plain ASCII.
      i_ += static_cast<uint32_t>(text::json_string_run<true>(reinterpret_cast<const char*>(p_ + i_), n_ - i_));
      if (i_ >= n_) fail_at_end("EOF while parsing a string");
      const unsigned char c = p_[i_];
      if (c == '"') {
        ++i_;
        break;
      }
      if (c == '\\') {
        flags |= kEscaped;
        escape();
      } else if (c < 0x20) {
        fail("control character (\\u0000-\\u001F) found while parsing a string");
      } else {
        utf8_sequence();
      }
    }
    doc_.nodes_[id].flags = flags;
    finish(id);
  }

  void escape() {
    ++i_;  // backslash
    if (i_ >= n_) fail_at_end("EOF while parsing a string");
    switch (p_[i_]) {
      case '"':
      case '\\':
      case '/':
      case 'b':
      case 'f':
      case 'n':
      case 'r':
      case 't':
        ++i_;
        return;
      case 'u': {
        ++i_;
        const uint32_t cp = hex4();
        if (cp >= 0xDC00 && cp <= 0xDFFF) fail("lone leading surrogate in hex escape");
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          if (i_ + 1 >= n_ || p_[i_] != '\\' || p_[i_ + 1] != 'u') {
            if (i_ >= n_) fail_at_end("EOF while parsing a string");
            fail("unexpected end of hex escape");
          }
          i_ += 2;
          const uint32_t low = hex4();
          if (low < 0xDC00 || low > 0xDFFF) fail("lone leading surrogate in hex escape");
        }
        return;
      }
      default:
        fail("invalid escape");
    }
  }

  uint32_t hex4() {
    uint32_t cp = 0;
    for (int k = 0; k < 4; ++k) {
      if (i_ >= n_) fail_at_end("EOF while parsing a string");
      const int h = text::hex_value(static_cast<char>(p_[i_]));
      if (h < 0) fail("invalid escape");
      cp = cp * 16 + static_cast<uint32_t>(h);
      ++i_;
    }
    return cp;
  }

  // One multi-byte UTF-8 sequence; overlong forms, surrogates and values
  // beyond U+10FFFF are refused. The error stands at the byte that is not a
  // continuation, or at the sequence's start when its value is what is wrong.
  void utf8_sequence() {
    const text::Decoded d = text::decode(std::string_view(reinterpret_cast<const char*>(p_), n_), i_);
    if (d.code_point != text::kInvalid) {
      i_ += static_cast<uint32_t>(d.length);
      return;
    }
    const size_t length = text::sequence_length(p_[i_]);
    for (uint32_t k = 1; k < length; ++k) {
      if (i_ + k >= n_) fail_at_end("EOF while parsing a string");
      if (!text::is_continuation(p_[i_ + k])) {
        i_ += k;
        fail("invalid unicode code point");
      }
    }
    fail("invalid unicode code point");
  }

  bool is_digit(uint32_t at) const { return at < n_ && p_[at] >= '0' && p_[at] <= '9'; }

  // Scans an array of small unsigned integer literals from just after its
  // '['. On anything else it gives up and leaves the position untouched, so
  // the general path parses (and reports) it.
  // Scans an array of small unsigned integer literals from just after its
  // '[', decoding the values as it goes. On anything else it gives up and
  // leaves the position untouched, so the general path parses (and reports)
  // the array. The common case (three bytes readable ahead) decides the
  // length of a literal without branching on it: terminal output mixes one-,
  // two- and three-digit values at random.
  bool packed_array(uint32_t& count) {
    const unsigned char* p = p_ + i_;
    const unsigned char* const end = p_ + n_;
    std::vector<uint16_t>& values = doc_.packed_values_;
    const size_t mark = values.size();
    // Every literal takes at least two bytes with its comma.
    values.reserve(mark + static_cast<size_t>(end - p) / 2 + 1);
    auto give_up = [&] {
      values.resize(mark);
      return false;
    };
    auto digit = [&](const unsigned char* at) { return at < end && static_cast<unsigned>(*at - '0') <= 9; };
    const unsigned char* close_at = nullptr;
    if (scan_packed_fast(p, end, values, close_at)) {
      i_ = static_cast<uint32_t>(close_at + 1 - p_);
      count = static_cast<uint32_t>(values.size() - mark);
      return true;
    }
    values.resize(mark);
    for (;;) {
      unsigned value;
      if (end - p >= 4) {
        const unsigned c0 = static_cast<unsigned>(p[0] - '0');
        const unsigned c1 = static_cast<unsigned>(p[1] - '0');
        const unsigned c2 = static_cast<unsigned>(p[2] - '0');
        const unsigned c3 = static_cast<unsigned>(p[3] - '0');
        if (c0 > 9) return give_up();
        const bool d1 = c1 <= 9;
        const bool d12 = d1 && c2 <= 9;
        if ((c0 == 0 && d1) || (d12 && c3 <= 9)) return give_up();
        value = c0;
        value = d1 ? value * 10 + c1 : value;
        value = d12 ? value * 10 + c2 : value;
        p += 1 + static_cast<unsigned>(d1) + static_cast<unsigned>(d12);
      } else {
        if (!digit(p)) return give_up();
        value = static_cast<unsigned>(*p++ - '0');
        if (value != 0) {
          if (digit(p)) value = value * 10 + static_cast<unsigned>(*p++ - '0');
          if (digit(p)) value = value * 10 + static_cast<unsigned>(*p++ - '0');
        }
        if (digit(p)) return give_up();
      }
      if (p < end && (*p == '.' || (*p | 0x20) == 'e')) return give_up();
      values.push_back(static_cast<uint16_t>(value));
      if (p < end && *p == ',') {
        ++p;
        while (p < end && is_space(*p)) ++p;
        continue;
      }
      while (p < end && is_space(*p)) ++p;
      if (p < end && *p == ',') {
        ++p;
        while (p < end && is_space(*p)) ++p;
        continue;
      }
      if (p >= end || *p != ']') return give_up();
      i_ = static_cast<uint32_t>(p + 1 - p_);
      count = static_cast<uint32_t>(values.size() - mark);
      return true;
    }
  }

  void array(int depth) {
    if (depth > kMaxDepth) fail("recursion limit exceeded");
    NodeId id = push(Kind::Array, i_);
    ++i_;
    skip_space();
    uint32_t count = 0;
    if (i_ < n_ && p_[i_] == ']') {
      ++i_;
      finish(id);
      return;
    }
    const uint32_t first_value = static_cast<uint32_t>(doc_.packed_values_.size());
    if (packed_array(count)) {
      doc_.packed_index_.emplace_back(id, first_value);
      doc_.nodes_[id].count = count;
      doc_.nodes_[id].flags = kPacked;
      finish(id);
      return;
    }
    for (;;) {
      value(depth);
      ++count;
      skip_space();
      if (i_ >= n_) fail_at_end("EOF while parsing a list");
      if (p_[i_] == ',') {
        ++i_;
        skip_space();
        if (i_ < n_ && p_[i_] == ']') fail("trailing comma");
        continue;
      }
      if (p_[i_] == ']') {
        ++i_;
        break;
      }
      fail("expected `,` or `]`");
    }
    doc_.nodes_[id].count = count;
    finish(id);
  }

  void object(int depth) {
    if (depth > kMaxDepth) fail("recursion limit exceeded");
    NodeId id = push(Kind::Object, i_);
    ++i_;
    skip_space();
    uint32_t count = 0;
    if (i_ < n_ && p_[i_] == '}') {
      ++i_;
      finish(id);
      return;
    }
    for (;;) {
      if (i_ >= n_) fail_at_end("EOF while parsing an object");
      if (p_[i_] != '"') fail("key must be a string");
      string();
      skip_space();
      if (i_ >= n_) fail_at_end("EOF while parsing an object");
      if (p_[i_] != ':') fail("expected `:`");
      ++i_;
      skip_space();
      value(depth);
      ++count;
      skip_space();
      if (i_ >= n_) fail_at_end("EOF while parsing an object");
      if (p_[i_] == ',') {
        ++i_;
        skip_space();
        if (i_ < n_ && p_[i_] == '}') fail("trailing comma");
        continue;
      }
      if (p_[i_] == '}') {
        ++i_;
        break;
      }
      fail("expected `,` or `}`");
    }
    doc_.nodes_[id].count = count;
    finish(id);
  }

  const unsigned char* p_;
  uint32_t n_;
  uint32_t i_ = 0;
  Document& doc_;
};

Document::Document() = default;
Document::~Document() = default;
Document::Document(Document&&) noexcept = default;
Document& Document::operator=(Document&&) noexcept = default;

std::expected<Document, Error> Document::parse(std::string_view text) {
  Document doc;
  if (text.size() >= 0x80000000u) {
    return std::unexpected(Error{"input too large", std::nullopt});
  }
  doc.text_ = text;
  // A cheap guess that avoids most regrowth: values are rarely smaller than 4 bytes.
  doc.nodes_.reserve(text.size() / 4 + 1);
  try {
    Parser(text, doc).run();
  } catch (const SyntaxError& e) {
    // The position names the offending byte itself (1-based), or the end.
    const uint32_t at = e.offset < text.size() ? e.offset + 1 : e.offset;
    return std::unexpected(Error{e.message, doc.position_of(at)});
  }
  return doc;
}

std::span<const uint16_t> Document::packed_values(NodeId id) const {
  const Node& n = node(id);
  if (!(n.flags & kPacked)) return {};
  for (const auto& [array, first] : packed_index_) {
    if (array == id) return std::span<const uint16_t>(packed_values_).subspan(first, n.count);
  }
  return {};
}

NodeId Document::expand(NodeId packed) const {
  for (const auto& [from, first] : expanded_index_) {
    if (from == packed) return first;
  }
  const Node& array = node(packed);
  const NodeId first = kExpandedBit | static_cast<NodeId>(expanded_.size());
  uint32_t i = array.begin + 1;
  for (uint32_t k = 0; k < array.count; ++k) {
    while (text_[i] < '0' || text_[i] > '9') ++i;  // white space and commas
    const uint32_t begin = i;
    while (text_[i] >= '0' && text_[i] <= '9') ++i;
    const NodeId self = kExpandedBit | static_cast<NodeId>(expanded_.size());
    expanded_.push_back(Node{begin, i, self + 1, 0, Kind::Number, 0});
  }
  expanded_index_.emplace_back(packed, first);
  return first;
}

Position Document::position_of(uint32_t offset) const {
  if (offset > text_.size()) offset = static_cast<uint32_t>(text_.size());
  uint32_t line = 1;
  uint32_t line_start = 0;
  for (uint32_t k = 0; k < offset; ++k) {
    if (text_[k] == '\n') {
      ++line;
      line_start = k + 1;
    }
  }
  return Position{line, offset - line_start};
}

std::string_view Document::string(NodeId id, std::string& scratch) const {
  const Node& n = node(id);
  std::string_view body = text_.substr(n.begin + 1, n.end - n.begin - 2);
  if (!(n.flags & kEscaped)) return body;
  scratch.clear();
  scratch.reserve(body.size());
  for (size_t k = 0; k < body.size(); ++k) {
    const char c = body[k];
    if (c != '\\') {
      scratch += c;
      continue;
    }
    const char e = body[++k];
    switch (e) {
      case 'b':
        scratch += '\b';
        break;
      case 'f':
        scratch += '\f';
        break;
      case 'n':
        scratch += '\n';
        break;
      case 'r':
        scratch += '\r';
        break;
      case 't':
        scratch += '\t';
        break;
      case 'u': {
        auto hex4 = [&](size_t at) {
          uint32_t cp = 0;
          for (size_t j = 0; j < 4; ++j) cp = cp * 16 + static_cast<uint32_t>(text::hex_value(body[at + j]));
          return cp;
        };
        uint32_t cp = hex4(k + 1);
        k += 4;
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          // The parser guaranteed a low surrogate escape follows.
          const uint32_t low = hex4(k + 3);
          k += 6;
          cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        }
        text::append_utf8(scratch, cp);
        break;
      }
      default:
        scratch += e;
        break;  // '"', '\\', '/'
    }
  }
  return scratch;
}

std::string Document::string(NodeId id) const {
  std::string scratch;
  std::string_view view = string(id, scratch);
  if (view.data() == scratch.data()) return scratch;
  return std::string(view);
}

}  // namespace json
