#pragma once

#include <concepts>
#include <expected>
#include <type_traits>
#include <utility>

// TRY(expr): the value of a std::expected, or return its error from the
// enclosing function, converted to the error type that function returns.
//
//   auto st = TRY(conn.cached(sql));   // st is the statement
//   TRY(st.bind(1, key).run());        // an expected<void, E> yields nothing
//
// The enclosing function must name its return type (a std::expected); a
// lambda that uses TRY says `-> std::expected<T, E>`.
//
// An error converts to the function's error type E by the free function
//
//   E to_error(std::type_identity<E>, From from);
//
// found by argument-dependent lookup (so in E's namespace or From's), else by
// E's own constructor from From. Declare to_error next to E:
//
//   inline Error to_error(std::type_identity<Error>, sqlite::Error e) {
//     return Error{Error::Database{std::move(e)}};
//   }
namespace errors {

template <typename To, typename From>
To convert(From&& from) {
  if constexpr (std::same_as<std::remove_cvref_t<From>, To>) {
    return std::forward<From>(from);
  } else if constexpr (requires { to_error(std::type_identity<To>{}, std::forward<From>(from)); }) {
    return to_error(std::type_identity<To>{}, std::forward<From>(from));
  } else {
    return To(std::forward<From>(from));
  }
}

// What TRY returns: an error that becomes whichever std::expected the
// function returns, so the macro need not know the function's type.
template <typename From>
class Propagated {
 public:
  explicit Propagated(From&& error) : error_(std::move(error)) {}

  template <typename T, typename To>
  operator std::expected<T, To>() && {
    return std::unexpected(convert<To>(std::move(error_)));
  }

 private:
  From error_;
};

template <typename T, typename E>
T take(std::expected<T, E>&& result) {
  if constexpr (std::is_void_v<T>) {
    return;
  } else {
    return std::move(*result);
  }
}

}  // namespace errors

// A GNU statement expression, so that the macro can both return and yield.
#define TRY(...)                                                                     \
  ({                                                                                 \
    auto errors_try_result = (__VA_ARGS__);                                          \
    if (!errors_try_result) {                                                        \
      return ::errors::Propagated<typename decltype(errors_try_result)::error_type>( \
          std::move(errors_try_result).error());                                     \
    }                                                                                \
    ::errors::take(std::move(errors_try_result));                                    \
  })
