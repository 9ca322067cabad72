/*
 * Peers for HTTP tests, in memory or on loopback: BytesStream hands out a fixed input in small
 * chunks and keeps what is written, LoopbackHttpServer runs serve_http on a jthread over a
 * listener bound to a free port, RawReplyServer answers each connection with fixed bytes while
 * recording its request head, and SidecarStandIn runs its own answer method on a
 * LoopbackHttpServer, using state tests set under a mutex. Each server takes its port from the
 * listener before its thread starts, so url() works right after construction, and each destructor
 * stops and joins its thread before the members are destroyed.
 */
#include "tests/support/http_peers.h"

#include <algorithm>

#include "core/base/panic.h"
#include "core/base/text.h"

namespace velmora::testing {

namespace {

// Port 0 lets the system pick a free port; failing to listen panics rather than returning.
std::unique_ptr<TcpListener> loopback_listener() {
  auto listener = listen_tcp("127.0.0.1", 0);
  if (!listener) panic("cannot listen on loopback: " + listener.message());
  return std::move(*listener);
}

std::string loopback_url(std::uint16_t port, std::string_view path) {
  return "http://127.0.0.1:" + std::to_string(port) + std::string(path);
}

// The request head up to and including its blank line.
std::string read_head(Stream& stream) {
  // Reads one byte at a time so nothing past the blank line is taken from the stream; stops at end
  // of stream, on a read error or at 64 KiB, returning what arrived.
  std::string head;
  char byte;
  while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
    auto n = stream.read(&byte, 1);
    if (!n || *n == 0) break;
    head += byte;
  }
  return head;
}

}  // namespace

Result<std::size_t> BytesStream::read(char* buffer, std::size_t size) {
  ++reads;
  // Each read gives at most chunk bytes, so a reader under test sees its input split at arbitrary
  // points; with chunk 7 a 20-byte input comes out as 7, 7, 6, then 0.
  const std::size_t n = std::min({size, chunk, input.size() - at});
  input.copy(buffer, n, at);
  at += n;
  return n;
}

Status BytesStream::write(std::string_view bytes) {
  output += bytes;
  return done();
}

LoopbackHttpServer::LoopbackHttpServer(HttpHandler handler, HttpServerLimits limits)
    : listener_(loopback_listener()), port_(listener_->port()) {
  // serve_http gets the jthread's stop token, which the destructor requests before joining.
  thread_ = std::jthread([this, handler = std::move(handler), limits](std::stop_token stop) {
    serve_http(*listener_, handler, limits, stop);
  });
}

LoopbackHttpServer::~LoopbackHttpServer() {
  thread_.request_stop();
  thread_.join();
}

std::string LoopbackHttpServer::url(std::string_view path) const { return loopback_url(port_, path); }

RawReplyServer::RawReplyServer(std::string reply, std::size_t piece, std::chrono::milliseconds pause)
    : reply_(std::move(reply)), piece_(piece), pause_(pause), listener_(loopback_listener()),
      port_(listener_->port()) {
  thread_ = std::jthread([this](std::stop_token stop) { serve(stop); });
}

RawReplyServer::~RawReplyServer() {
  thread_.request_stop();
  // The stop is requested first, then the listener is interrupted so a pending accept returns and
  // the loop sees the stop.
  interrupt_accept(*listener_);
  thread_.join();
}

std::string RawReplyServer::url(std::string_view path) const { return loopback_url(port_, path); }

std::vector<std::string> RawReplyServer::requests() {
  std::lock_guard lock(mutex_);
  // Returns a copy, so the caller can read it while the server thread keeps appending.
  return requests_;
}

void RawReplyServer::serve(std::stop_token stop) {
  while (!stop.stop_requested()) {
    auto accepted = accept_socket(*listener_);
    // A failed accept, as after interrupt_accept, ends the serving thread.
    if (!accepted) return;
    SocketStream& stream = **accepted;
    std::string head = read_head(stream);
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(std::move(head));
    }
    // With the default piece of 1 MiB most replies go out in one write; a stop request or a failed
    // write cuts the reply short.
    for (std::size_t at = 0; at < reply_.size() && !stop.stop_requested(); at += piece_) {
      if (!stream.write(std::string_view(reply_).substr(at, piece_))) break;
      if (pause_.count() > 0) std::this_thread::sleep_for(pause_);
    }
    stream.close();
  }
}

// server_ is declared last, so its thread, which calls answer through this, starts only after the
// mutex and maps exist and is joined before they go.
SidecarStandIn::SidecarStandIn()
    : server_([this](const HttpRequest& request) { return answer(request); },
              HttpServerLimits{32, std::chrono::milliseconds(3000), std::chrono::milliseconds(10)}) {}

std::string SidecarStandIn::base() const { return "http://127.0.0.1:" + std::to_string(server_.port()); }

// The poll count already reached is kept, not reset.
void SidecarStandIn::allocate_after(std::size_t polls, std::string annotations_json) {
  std::lock_guard lock(mutex_);
  polls_before_allocation_ = polls;
  annotations_ = std::move(annotations_json);
}

void SidecarStandIn::fail(const std::string& path, std::uint16_t status, std::string body) {
  std::lock_guard lock(mutex_);
  failures_[path] = {status, std::move(body)};
}

void SidecarStandIn::hold(const std::string& path, std::chrono::milliseconds wait) {
  std::lock_guard lock(mutex_);
  holds_[path] = wait;
}

std::vector<SidecarCall> SidecarStandIn::calls() {
  std::lock_guard lock(mutex_);
  return calls_;
}

std::vector<std::string> SidecarStandIn::paths() {
  std::vector<std::string> out;
  for (const SidecarCall& call : calls()) out.push_back(call.method + " " + call.path);
  return out;
}

HttpResponse SidecarStandIn::answer(const HttpRequest& request) {
  // The call is recorded before any hold or failure, so calls() shows it even when its answer is
  // delayed or an error.
  std::unique_lock lock(mutex_);
  SidecarCall call{request.method, request.path, request.body, "", std::chrono::steady_clock::now()};
  for (const auto& [name, value] : request.headers) {
    if (name == "content-type") call.content_type = value;
  }
  calls_.push_back(call);
  if (const auto held = holds_.find(request.path); held != holds_.end()) {
    const auto wait = held->second;
    // The lock is released during the wait so other calls and the test's accessors are not
    // blocked.
    lock.unlock();
    std::this_thread::sleep_for(wait);
    lock.lock();
  }
  if (const auto it = failures_.find(request.path); it != failures_.end()) {
    // A set failure takes precedence over the built-in answers for any method on that path.
    return HttpResponse{it->second.first, "application/json", it->second.second};
  }
  if (request.method == "GET" && request.path == "/gameserver") {
    // Every GET /gameserver counts: after allocate_after(2, ...) the first two polls answer Ready
    // and the third and later Allocated. annotations_ is spliced in as raw JSON text.
    const bool allocated = polls_++ >= polls_before_allocation_;
    const std::string state = allocated ? "Allocated" : "Ready";
    return HttpResponse{200, "application/json",
                        "{\"object_meta\":{\"name\":\"velmora-1\",\"annotations\":" + annotations_ +
                            "},\"status\":{\"state\":\"" + state + "\",\"port\":7000}}"};
  }
  // Any POST path without a set failure answers 200 "{}".
  if (request.method == "POST") return HttpResponse{200, "application/json", "{}"};
  return HttpResponse{404, "text/plain", "not found\n"};
}

}  // namespace velmora::testing
