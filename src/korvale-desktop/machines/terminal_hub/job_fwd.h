#pragma once

#include <expected>
#include <memory>
#include <string>

#include "platform/sys/channel.h"

// The names hub.h hands its callers, without the jobs themselves (job.h,
// which carries the host requests they make).
namespace korvale_desktop::machines::terminal_hub {

// The sending end of one answer.
template <typename T>
using Reply = typename sys::OneShot<T>::Sender;

// An answer, or the display text of why the host request failed. The
// requests whose callers act on the cause answer a RequestOutcome instead.
template <typename T>
using Outcome = std::expected<T, std::string>;

struct TermSpec;
struct RelayCall;
struct RelayReply;
struct Job;
class JobReceiver;

// The hub's job channel: unbounded, any number of senders, one receiver
// (the worker).
using JobChannel = std::shared_ptr<sys::Channel<Job>>;

}  // namespace korvale_desktop::machines::terminal_hub
