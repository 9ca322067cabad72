// The one road from the session threads to the online server's loop: the
// events that travel on its channel.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "core/base/result.h"
#include "web/channel.h"
#include "web/sockets.h"

namespace velmora {

struct NewConnection;

// What a "connect" line asks for, once it passes the checks before the slot choice.
struct ConnectWish {
  std::optional<std::size_t> slot;
  std::optional<std::uint64_t> session;
};

// The first line of a connection (the one that decides whether it joins),
// read by its reader only as far as the join rules look: what it asks for, or
// its refusal. The loop never sees, nor frees, the text of a line from a
// peer that has not joined, so a long one costs it no more than a short one.
struct JoinRequest {
  std::uint64_t key = 0;
  Result<ConnectWish> wish;
};

// A later line of a connection, without its line end.
struct ConnectionLine {
  std::uint64_t key = 0;
  std::string text;
};

// The connection sent a line longer than a request line may be; its reader
// reads no more, and the end of the connection follows.
struct LineTooLong {
  std::uint64_t key = 0;
};

// The connection ended (its reader has closed its own handle).
struct ConnectionEnd {
  std::uint64_t key = 0;
};

using ServerEvent = std::variant<NewConnection, JoinRequest, ConnectionLine, LineTooLong, ConnectionEnd>;
using EventChannel = Channel<ServerEvent>;

// A connection was accepted: the loop's handle, for writing, and the channel
// its reader sends its lines and its end on. Each connection has its own, so
// that the loop takes lines from the sessions in turn and a session's flood
// waits in its own channel, not in front of the others' lines.
struct NewConnection {
  std::uint64_t key = 0;
  std::unique_ptr<Stream> stream;
  std::shared_ptr<EventChannel> inbox;
};

// Events waiting at most in the accept thread's channel (new connections, and
// the end of one whose reader could not start).
inline constexpr std::size_t event_channel_capacity = 256;
// Events of one connection waiting at most, and the most the loop takes of
// one session in a pass: with request lines of at most 64 KiB this bounds
// what a session's reader holds.
inline constexpr std::size_t session_inbox_capacity = 8;

}  // namespace velmora
