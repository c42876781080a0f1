#pragma once

#include <utility>

// The three ways a question to git can end: a value, a definite no (git
// answered and the thing does not exist), or no answer (git was not asked,
// ran out of time, failed to run or printed something unexpected). Only
// the first two may be remembered; no answer is asked again later.
namespace usage_squash {

template <class T>
class Answer {
 public:
  static Answer unanswered() { return Answer(Kind::Unanswered, T{}); }
  static Answer none() { return Answer(Kind::None, T{}); }
  static Answer of(T value) { return Answer(Kind::Value, std::move(value)); }

  bool answered() const { return kind_ != Kind::Unanswered; }
  bool has_value() const { return kind_ == Kind::Value; }
  const T& operator*() const { return value_; }
  const T* operator->() const { return &value_; }
  friend bool operator==(const Answer&, const Answer&) = default;

 private:
  enum class Kind { Unanswered, None, Value };
  Answer(Kind kind, T value) : kind_(kind), value_(std::move(value)) {}
  Kind kind_;
  T value_;
};

}  // namespace usage_squash
