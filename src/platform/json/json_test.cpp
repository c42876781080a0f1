#include "platform/json/json.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace {

enum class State { Pending, Delivered, Completed, Failed };

struct Contract {
  std::optional<std::string> goal;
  std::vector<std::string> checks;
  friend bool operator==(const Contract&, const Contract&) = default;
};

struct Task {
  std::string id;
  uint64_t created_at_ms = 0;
  State state = State::Pending;
  std::optional<Contract> contract;
  uint32_t round = 0;
  std::optional<uint64_t> deadline_ms;
  friend bool operator==(const Task&, const Task&) = default;
};

struct Widths {
  uint8_t u8 = 0;
  uint16_t u16 = 0;
  uint32_t u32 = 0;
  uint64_t u64 = 0;
  int64_t i64 = 0;
  float f32 = 0;
  double f64 = 0;
};

struct Peers {};
struct Send {
  std::string to;
  std::string prompt;
  friend bool operator==(const Send&, const Send&) = default;
};
using Command = std::variant<Peers, Send>;
struct EnvelopeOf {
  Command command;
};

}  // namespace

template <>
struct json::Describe<State> {
  static constexpr auto enumeration = json::enumeration<State>(
      "State", {{State::Pending, "pending"}, {State::Delivered, "delivered"}, {State::Completed, "completed"},
                {State::Failed, "failed"}});
};

template <>
struct json::Describe<Contract> {
  static constexpr auto record = json::record<Contract>("Contract", json::field("goal", &Contract::goal, json::OmitAbsent),
                                                        json::field("checks", &Contract::checks, json::Default | json::OmitEmpty));
};

template <>
struct json::Describe<Task> {
  static constexpr auto record =
      json::record<Task>("Task", json::field("id", &Task::id), json::field("created_at_ms", &Task::created_at_ms),
                         json::field("state", &Task::state), json::field("contract", &Task::contract, json::OmitAbsent),
                         json::field("round", &Task::round, json::Default | json::OmitDefault),
                         json::field("deadline_ms", &Task::deadline_ms, json::OmitAbsent))
          .with_array_form();
};

template <>
struct json::Describe<Widths> {
  static constexpr auto record = json::record<Widths>(
      "Widths", json::field("u8", &Widths::u8, json::Default), json::field("u16", &Widths::u16, json::Default),
      json::field("u32", &Widths::u32, json::Default), json::field("u64", &Widths::u64, json::Default),
      json::field("i64", &Widths::i64, json::Default), json::field("f32", &Widths::f32, json::Default),
      json::field("f64", &Widths::f64, json::Default));
};

template <>
struct json::Describe<Peers> {
  static constexpr auto record = json::record<Peers>("Peers");
};
template <>
struct json::Describe<Send> {
  static constexpr auto record =
      json::record<Send>("Send", json::field("to", &Send::to), json::field("prompt", &Send::prompt));
};
template <>
struct json::Describe<Command> {
  static constexpr auto tagged =
      json::internally_tagged<Command>("Command", "kind", json::alt<Peers>("peers"), json::alt<Send>("send"));
};

namespace {

TEST(Json, RoundTripCompact) {
  Task t{"task-1", 5, State::Delivered, Contract{"ship", {}}, 2, std::nullopt};
  const std::string text = json::write(t);
  EXPECT_EQ(text, R"({"id":"task-1","created_at_ms":5,"state":"delivered","contract":{"goal":"ship"},"round":2})");
  auto back = json::read<Task>(text);
  ASSERT_TRUE(back) << back.error().text();
  EXPECT_EQ(*back, t);
}

TEST(Json, Errors) {
  struct Case {
    const char* text;
    const char* want;
  };
  const Case cases[] = {
      {R"({"id":"a","state":"pending"})", "missing field `created_at_ms` at line 1 column 28"},
      {R"({"id":"a","id":"b","created_at_ms":1,"state":"pending"})", "duplicate field `id` at line 1 column 14"},
      {R"({"id":"a","created_at_ms":1,"state":"Pending"})",
       "unknown variant `Pending`, expected one of `pending`, `delivered`, `completed`, `failed` at line 1 column 45"},
      {R"(["a",1])", "invalid length 2, expected struct Task with 6 elements at line 1 column 7"},
      {R"({"id":1})", "invalid type: integer `1`, expected a string at line 1 column 7"},
  };
  for (const auto& c : cases) {
    auto r = json::read<Task>(c.text);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error().text(), c.want) << c.text;
  }
}

TEST(Json, Widths) {
  struct Case {
    const char* text;
    const char* want;
  };
  const Case cases[] = {
      {R"({"u32":4294967296})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"u32":-1})", "invalid value: integer `-1`, expected u32"},
      {R"({"u32":1.5})", "invalid type: floating point `1.5`, expected u32"},
      {R"({"u64":18446744073709551616})", "invalid type: floating point `1.8446744073709552e19`, expected u64"},
      {R"({"u8":256})", "invalid value: integer `256`, expected u8"},
      {R"({"u32":1e3})", "invalid type: floating point `1000.0`, expected u32"},
      {R"({"u32":"1"})", "invalid type: string \"1\", expected u32"},
  };
  for (const auto& c : cases) {
    auto r = json::read<Widths>(c.text);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error().message, c.want) << c.text;
  }
  auto ok = json::read<Widths>(R"({"u64":18446744073709551615,"i64":-9223372036854775808})");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->u64, UINT64_MAX);
}

TEST(Json, Tagged) {
  Command c = Send{"terminal-2", "hi"};
  EXPECT_EQ(json::write(c), R"({"kind":"send","to":"terminal-2","prompt":"hi"})");
  auto back = json::read<Command>(R"({"prompt":"hi","to":"t","kind":"send"})");
  ASSERT_TRUE(back);
  EXPECT_EQ(std::get<Send>(*back).to, "t");
  EXPECT_EQ(json::write(Command{Peers{}}), R"({"kind":"peers"})");
  auto bad = json::read<Command>(R"({"kind":"nope"})");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message, "unknown variant `nope`, expected `peers` or `send`");
}

}  // namespace
