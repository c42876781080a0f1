/*
 * Reads a result row from left to right, checking each value's stored type before it is converted.
 * Every getter goes through next(), which moves to the following column and keeps the first
 * mismatch in failure_. Getters must therefore be called in the order of the SELECT. After a
 * mismatch they return zero, an empty text or nullopt, so the values mean nothing until the
 * failure has been checked.
 */
#include "usage_db/internal/columns.h"

#include <fmt/format.h>
#include <sqlite3.h>

namespace usage_db::internal {

namespace {

using Type = sqlite::Statement::Type;

std::string_view type_word(Type type) {
  switch (type) {
    case Type::Integer:
      return "an integer";
    case Type::Real:
      return "a real number";
    case Type::Text:
      return "a text";
    case Type::Blob:
      return "a blob";
    case Type::Null:
      break;
  }
  return "NULL";
}

// A negative number cast directly would turn into a huge count.
uint64_t non_negative(int64_t v) { return v < 0 ? 0 : static_cast<uint64_t>(v); }

}  // namespace

// Returns nullopt for an earlier failure, for a mismatch and for a permitted NULL; only the
// mismatch sets failure_.
std::optional<int> Columns::next(bool numeric, bool required, std::string_view wanted) {
  int column = column_++;
  if (failure_) return std::nullopt;
  Type type = st_.type(column);
  // NULL fits only where it is not required. A numeric getter takes integers and reals, while a
  // text getter takes a value of any type but NULL.
  bool fits = type == Type::Null ? !required : !numeric || type == Type::Integer || type == Type::Real;
  if (!fits) {
    failure_ = Error{Error::Database{
        sqlite::Error{SQLITE_MISMATCH, fmt::format("column {} ({}) holds {} where {} is wanted", column + 1,
                                                   st_.name(column), type_word(type), wanted)}}};
    return std::nullopt;
  }
  if (type == Type::Null) return std::nullopt;
  return column;
}

std::string Columns::text() {
  auto c = next(false, true, "a text");
  return c ? std::string(st_.text(*c)) : std::string();
}

std::optional<std::string> Columns::opt_text() {
  auto c = next(false, false, "a text or NULL");
  if (!c) return std::nullopt;
  return std::string(st_.text(*c));
}

uint64_t Columns::count() {
  auto c = next(true, true, "a count");
  return c ? non_negative(st_.int64(*c)) : 0;
}

std::optional<uint64_t> Columns::opt_count() {
  auto c = next(true, false, "a count or NULL");
  if (!c) return std::nullopt;
  return non_negative(st_.int64(*c));
}

int64_t Columns::integer() {
  auto c = next(true, true, "an integer");
  return c ? st_.int64(*c) : 0;
}

std::optional<int64_t> Columns::opt_integer() {
  auto c = next(true, false, "an integer or NULL");
  if (!c) return std::nullopt;
  return st_.int64(*c);
}

double Columns::real() {
  auto c = next(true, true, "a number");
  return c ? st_.real(*c) : 0;
}

std::optional<double> Columns::opt_real() {
  auto c = next(true, false, "a number or NULL");
  if (!c) return std::nullopt;
  return st_.real(*c);
}

bool Columns::flag() {
  // A NULL or a mismatch reads as false.
  auto c = next(true, true, "an integer");
  return c && st_.int64(*c) != 0;
}

}  // namespace usage_db::internal
