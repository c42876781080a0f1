/*
 * Exercises TRY in functions whose error type matches the callee's or differs from it. Two small
 * sources, one yielding an int and one yielding nothing, fail on negative input and carry that
 * number in the error. The callers pass it on unchanged, through to_error or through a
 * constructor, so the tests can trace the number to the far end.
 */
#include "platform/errors/try.h"

#include <gtest/gtest.h>

#include <string>

namespace {

namespace low {
struct Error {
  int code = 0;
};
}  // namespace low

namespace high {
struct Error {
  std::string text;
};
// The customisation point, found by argument-dependent lookup.
inline Error to_error(std::type_identity<Error>, low::Error e) { return Error{"low " + std::to_string(e.code)}; }
}  // namespace high

// An error that converts by its own constructor.
struct Wrapped {
  // Explicit is enough: with no to_error for this type, convert falls through to its last branch,
  // which names the constructor directly.
  explicit Wrapped(low::Error e) : code(e.code) {}
  int code;
};

std::expected<int, low::Error> number(int n) {
  if (n < 0) return std::unexpected(low::Error{n});
  return n;
}

std::expected<void, low::Error> check(int n) {
  if (n < 0) return std::unexpected(low::Error{n});
  return {};
}

std::expected<int, low::Error> same_type(int n) {
  // Used as a statement, since a void result yields nothing. A negative n returns here, so the
  // next line sees only values that pass.
  TRY(check(n));
  return TRY(number(n)) + 1;
}

std::expected<std::string, high::Error> through_to_error(int n) {
  int value = TRY(number(n));
  return std::to_string(value);
}

std::expected<void, Wrapped> through_constructor(int n) {
  TRY(check(n));
  return {};
}

TEST(Try, YieldsTheValueAndRunsOn) {
  EXPECT_EQ(same_type(4), 5);
  EXPECT_EQ(through_to_error(7), "7");
  EXPECT_TRUE(through_constructor(0).has_value());
}

TEST(Try, ReturnsTheErrorConvertedToTheFunctionsType) {
  EXPECT_EQ(same_type(-3).error().code, -3);
  EXPECT_EQ(through_to_error(-2).error().text, "low -2");
  EXPECT_EQ(through_constructor(-9).error().code, -9);
}

TEST(Try, WorksInALambdaThatNamesItsType) {
  // The return inside TRY leaves the lambda from the middle of the multiplication: 3 gives 6,
  // while -1 returns its error and nothing is multiplied.
  auto twice = [](int n) -> std::expected<int, high::Error> { return 2 * TRY(number(n)); };
  EXPECT_EQ(twice(3), 6);
  EXPECT_EQ(twice(-1).error().text, "low -1");
}

TEST(Try, EvaluatesItsExpressionOnce) {
  int calls = 0;
  // TRY tests and unpacks a stored result. Were its expression expanded at each use, the count
  // would exceed one.
  auto counted = [&]() -> std::expected<int, low::Error> {
    ++calls;
    return 1;
  };
  auto outer = [&]() -> std::expected<int, low::Error> { return TRY(counted()); };
  EXPECT_EQ(outer(), 1);
  EXPECT_EQ(calls, 1);
}

}  // namespace
