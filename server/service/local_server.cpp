#include "server/service/local_server.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <poll.h>
#include <thread>

#include "core/base/text.h"

namespace velmora {

namespace {

constexpr std::string_view bye_reply = "{\"ok\":true,\"message\":\"bye\"}\n";
constexpr std::string_view too_long_reply = "{\"ok\":false,\"message\":\"request line too long\"}\n";

enum class Wait { ready, woken, timed_out };

// Waits until the socket is ready for `events` (or closed), the wake
// descriptor is readable, or the time-out (negative: none) has passed.
Wait wait_socket(int fd, short events, int wake_fd, std::chrono::milliseconds timeout) {
  using Steady = std::chrono::steady_clock;
  const bool forever = timeout.count() < 0;
  const Steady::time_point deadline = Steady::now() + (forever ? std::chrono::milliseconds(0) : timeout);
  for (;;) {
    int wait_ms = -1;
    if (!forever) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Steady::now());
      wait_ms = static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, 60'000));
    }
    pollfd waits[2] = {{fd, events, 0}, {wake_fd, POLLIN, 0}};
    const int ready = ::poll(waits, 2, wait_ms);
    if (ready < 0 && errno == EINTR) continue;
    if (waits[1].revents != 0) return Wait::woken;
    if (ready == 0) {
      if (!forever && Steady::now() >= deadline) return Wait::timed_out;
      continue;
    }
    return Wait::ready;  // ready, or a poll error that the socket call itself reports
  }
}

bool wait_readable(int fd, int wake_fd) {
  return wait_socket(fd, POLLIN, wake_fd, std::chrono::milliseconds(-1)) == Wait::ready;
}

class WakeableStream : public Stream {
 public:
  WakeableStream(std::unique_ptr<SocketStream> inner, int wake_fd, std::chrono::milliseconds write_timeout)
      : inner_(std::move(inner)), wake_fd_(wake_fd), write_timeout_(write_timeout) {}
  Result<std::size_t> read(char* buffer, std::size_t size) override {
    if (!wait_readable(inner_->fd(), wake_fd_)) return error("stopped");
    return inner_->read(buffer, size);
  }
  // The whole reply, as long as the front end takes some of it within the
  // time-out: counted from the last bytes taken, so that a slow reader of a
  // large reply is served to its end.
  Status write(std::string_view bytes) override {
    auto deadline = std::chrono::steady_clock::now() + write_timeout_;
    while (!bytes.empty()) {
      auto taken = inner_->write_some(bytes);
      if (!taken) return error(taken.message());
      bytes.remove_prefix(*taken);
      if (*taken > 0) deadline = std::chrono::steady_clock::now() + write_timeout_;
      if (bytes.empty()) break;
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      const Wait waited = wait_socket(inner_->fd(), POLLOUT, wake_fd_, std::max(left, std::chrono::milliseconds(0)));
      if (waited == Wait::woken) return error("stopped");
      if (waited == Wait::timed_out) return error("timed out");
    }
    return done();
  }
  void close() override { inner_->close(); }

 private:
  std::unique_ptr<SocketStream> inner_;
  int wake_fd_;
  std::chrono::milliseconds write_timeout_;
};

}  // namespace

Result<std::unique_ptr<Stream>> WakeableListener::accept() {
  if (!wait_readable(inner_->fd(), wake_fd_)) return error("stopped");
  auto accepted = accept_socket(*inner_);
  if (!accepted) return error(accepted.message());
  return std::unique_ptr<Stream>(new WakeableStream(std::move(*accepted), wake_fd_, write_timeout_));
}

bool serve_connection(Stream& stream, LineService& service, const std::function<bool()>& stop_requested) {
  LineReader reader(stream, max_request_line);
  std::string line;
  std::string reply;
  for (;;) {
    // Lines already in the buffer are taken without a read: the stop is
    // looked at before each one.
    if (stop_requested && stop_requested()) return false;
    const LineReader::Outcome outcome = reader.next(line);
    if (outcome == LineReader::Outcome::too_long) {
      (void)stream.write(too_long_reply);
      return false;
    }
    if (outcome != LineReader::Outcome::line || !valid_utf8(line)) return false;
    if (trim_white(line) == "quit") {
      service.save_unsaved();
      (void)stream.write(bye_reply);
      return true;
    }
    reply = service.handle(line);
    reply += '\n';
    if (!stream.write(reply)) return false;
  }
}

int serve_lines(Listener& listener, LineService& service, const std::function<bool()>& stop_requested) {
  const auto stopping = [&] { return stop_requested && stop_requested(); };
  for (;;) {
    auto accepted = listener.accept();
    if (!accepted) {
      if (stopping()) {
        service.save_unsaved();
        break;
      }
      // A failed accept (out of descriptors, say) is retried after a pause.
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      continue;
    }
    Stream& stream = **accepted;
    const bool quit = serve_connection(stream, service, stop_requested);
    stream.close();
    if (quit) break;
    service.save_unsaved();
    if (stopping()) break;
  }
  listener.close();
  return 0;
}

}  // namespace velmora
