/*
 * Serves HTTP/1.1 with one detached thread per accepted connection; each connection answers one
 * request and then closes. serve_http accepts until its stop token fires and registers each socket
 * in a ConnectionTable, held in Shared alongside the handler and limits. start_connection hands
 * the socket to a new thread, which runs handle_http_connection under an exchange deadline.
 * read_http_request parses the request line, the headers, a Content-Length body and a
 * percent-decoded path and query. On stop, every open socket is interrupted and serve_http waits
 * until each connection thread has called finished.
 */
#include "web/http_server.h"

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "core/base/text.h"
#include "web/http_wire.h"

namespace velmora {

namespace {

// The request being built while its headers are read. target views into the request line, which
// must outlive it; length is the declared body size, 0 without Content-Length.
struct RequestHead {
  HttpRequest request;
  std::string_view target;
  std::uint64_t length = 0;
};

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Header lines without a colon are ignored. Content-Length is parsed even after the stored-header
// cap is reached, and a later value replaces an earlier one; a non-numeric value fails the whole
// request.
Status take_request_header(std::string_view line, RequestHead& head) {
  const std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) return done();
  const std::string_view name = line.substr(0, colon);
  const std::string_view value = trim_white(line.substr(colon + 1));
  if (is_content_length(name)) {
    const auto length = parse_unsigned(value);
    if (!length) return error("a content length that is not a number");
    head.length = *length;
  }
  if (head.request.headers.size() < http_max_stored_headers) {
    head.request.headers.emplace_back(ascii_lower(trim_white(name)), std::string(value));
  }
  return done();
}

// Two bytes read as a hexadecimal byte value; a leading "+" is a sign.
std::optional<char> hex_byte(char a, char b) {
  if (a == '+') {
    const int low = hex_digit(b);
    if (low < 0) return std::nullopt;
    return static_cast<char>(low);
  }
  const int high = hex_digit(a), low = hex_digit(b);
  if (high < 0 || low < 0) return std::nullopt;
  return static_cast<char>(high * 16 + low);
}

// The connections being served, oldest first. The accept loop adds to it
// and may shut the oldest down; a connection thread takes itself out before
// its socket is closed, so a descriptor is never shut down after its close.
class ConnectionTable {
 public:
  // A capacity of 0 means no limit on open connections.
  explicit ConnectionTable(std::size_t capacity) : capacity_(capacity) {}

  // When the table is full, the oldest socket is interrupted and dropped from the table; its
  // thread still counts in running_ until it calls finished. Keys grow by one per call, so each
  // entry has a distinct key.
  std::uint64_t add(int fd) {
    std::lock_guard lock(mutex_);
    if (capacity_ > 0 && open_.size() >= capacity_) {
      interrupt_socket(open_.front().fd);
      open_.pop_front();
    }
    open_.push_back({next_key_, fd});
    ++running_;
    return next_key_++;
  }

  // Finding nothing is normal: the entry may already have been evicted by add or cleared by
  // interrupt_all.
  void remove(std::uint64_t key) {
    std::lock_guard lock(mutex_);
    for (auto it = open_.begin(); it != open_.end(); ++it) {
      if (it->key == key) {
        open_.erase(it);
        break;
      }
    }
  }

  // Wakes every connection still being served.
  void interrupt_all() {
    std::lock_guard lock(mutex_);
    for (const Entry& entry : open_) interrupt_socket(entry.fd);
    // Clearing the table makes each later remove a no-op, so no descriptor is interrupted twice.
    open_.clear();
  }

  void finished() {
    std::lock_guard lock(mutex_);
    // Pairs with the increment in add; the last connection to finish wakes wait_all_done.
    --running_;
    if (running_ == 0) all_done_.notify_all();
  }

  void wait_all_done() {
    std::unique_lock lock(mutex_);
    all_done_.wait(lock, [&] { return running_ == 0; });
  }

 private:
  struct Entry {
    std::uint64_t key;
    int fd;
  };
  std::mutex mutex_;
  std::condition_variable all_done_;
  std::deque<Entry> open_;
  std::size_t capacity_;
  // Counts connections added and not yet finished, which can exceed open_.size() after evictions.
  std::size_t running_ = 0;
  std::uint64_t next_key_ = 0;
};

// Held by shared_ptr in serve_http and in every Connection, so a thread that has called finished
// can still drop its copy after serve_http returns.
struct Shared {
  Shared(HttpHandler h, HttpServerLimits l) : handler(std::move(h)), limits(l), table(l.max_connections) {}
  HttpHandler handler;
  HttpServerLimits limits;
  ConnectionTable table;
};

// Where the connection threads come from, and the count of those that could not start.
struct Spawn {
  ThreadSpawner& threads;
  RefusedThreads refused;
};

struct Connection {
  std::unique_ptr<SocketStream> socket;
  std::uint64_t key;
  std::shared_ptr<Shared> shared;
};

// Removal comes before close, so the accept loop can no longer interrupt this descriptor once it
// is closed and possibly reused. finished comes last, so wait_all_done returns only after the
// socket is closed.
void end_connection(Connection& connection) {
  connection.shared->table.remove(connection.key);
  connection.socket->close();
  connection.shared->table.finished();
}

void serve_one(std::unique_ptr<Connection> connection) {
  Clock& clock = real_clock();
  // Reading the request and writing the response must both end by this deadline.
  const auto deadline = clock.monotonic() + connection->shared->limits.exchange_time;
  DeadlineStream stream(*connection->socket, clock, deadline);
  handle_http_connection(stream, connection->shared->handler);
  end_connection(*connection);
}

void start_connection(std::unique_ptr<SocketStream> socket, const std::shared_ptr<Shared>& shared, Spawn& spawn) {
  const std::uint64_t key = shared->table.add(socket->fd());
  auto connection = std::make_unique<Connection>(Connection{std::move(socket), key, shared});
  // The thread takes ownership of this raw pointer. The local owner releases it only after the
  // thread exists, so a failed start still frees the connection here.
  Connection* handed = connection.get();
  auto serving = start_thread([handed] { serve_one(std::unique_ptr<Connection>(handed)); }, connection_stack_bytes,
                              spawn.threads);
  if (!serving) {
    // No thread to serve it: the connection is closed unanswered.
    end_connection(*connection);
    spawn.refused.closed(serving.message());
    return;
  }
  (void)connection.release();
  serving->detach();
  spawn.refused.started();
}

}  // namespace

bool is_content_length(std::string_view name) { return equals_ascii_nocase(name, "content-length"); }

// Splits at the first '?': "/a?x=1" gives "/a" and "x=1", while "/a?" gives an empty query rather
// than none.
std::pair<std::string_view, std::optional<std::string_view>> split_target(std::string_view target) {
  const std::size_t mark = target.find('?');
  if (mark == std::string_view::npos) return {target, std::nullopt};
  return {target.substr(0, mark), target.substr(mark + 1)};
}

// '+' becomes a space and "%XY" the byte it encodes. A '%' without two following characters, or
// with a pair that hex_byte rejects, is kept as it is; the bytes are then passed through
// utf8_lossy.
std::string percent_decode(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '+') {
      bytes += ' ';
      continue;
    }
    // text.size() - i > 2 means both i + 1 and i + 2 are inside the text: "%41" at i = 0 gives 3 -
    // 0 = 3.
    if (c == '%' && text.size() - i > 2) {
      if (const auto byte = hex_byte(text[i + 1], text[i + 2])) {
        bytes += *byte;
        i += 2;
        continue;
      }
    }
    bytes += c;
  }
  return utf8_lossy(bytes);
}

std::pair<std::string, std::string> parse_query_pair(std::string_view piece) {
  const std::size_t equals = piece.find('=');
  if (equals == std::string_view::npos) return {percent_decode(piece), std::string()};
  return {percent_decode(piece.substr(0, equals)), percent_decode(piece.substr(equals + 1))};
}

// Empty pieces are skipped, so "a=1&&b" gives ("a", "1") and ("b", ""), and an empty query gives
// no pairs.
HttpPairs parse_query(std::string_view query) {
  HttpPairs pairs;
  std::size_t start = 0;
  while (start <= query.size()) {
    std::size_t end = query.find('&', start);
    if (end == std::string_view::npos) end = query.size();
    if (end > start) pairs.push_back(parse_query_pair(query.substr(start, end - start)));
    start = end + 1;
  }
  return pairs;
}

Result<HttpRequest> read_http_request(Stream& stream) {
  HttpReader reader(stream);
  std::string line;
  if (auto read = reader.line(line); !read) return error(read.message());
  const std::vector<std::string_view> words = split_words(line);
  if (words.size() < 2) return error("a request line without a target");

  RequestHead head;
  head.request.method = std::string(words[0]);
  head.target = words[1];
  auto headers = reader.header_block([&](std::string_view header) { return take_request_header(header, head); });
  if (!headers) return error(headers.message());
  // The declared size is checked before any body byte is read.
  if (head.length > http_max_body) return error("a body larger than 1048576 bytes");

  HttpRequest& request = head.request;
  if (auto body = reader.exact(static_cast<std::size_t>(head.length), request.body); !body) {
    return error(body.message());
  }
  // The body must already be valid UTF-8, whereas the path and query are repaired by
  // percent_decode.
  if (!valid_utf8(request.body)) return error("a body that is not UTF-8");

  const auto [path, query] = split_target(head.target);
  request.path = percent_decode(path);
  if (query) request.query = parse_query(*query);
  return std::move(request);
}

// Any status not listed gets the reason "Error".
std::string_view http_reason(std::uint16_t status) {
  switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 400: return "Bad Request";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 409: return "Conflict";
    case 429: return "Too Many Requests";
    case 503: return "Service Unavailable";
    default: return "Error";
  }
}

// The head always ends with Connection: close and the blank line; the body follows, framed only by
// Content-Length.
std::string http_response_head(const HttpResponse& response) {
  std::string head = "HTTP/1.1 ";
  head.append(std::to_string(response.status)).append(" ").append(http_reason(response.status));
  head.append("\r\nContent-Type: ").append(response.content_type);
  head.append("\r\nContent-Length: ").append(std::to_string(response.body.size()));
  head.append("\r\nConnection: close\r\n\r\n");
  return head;
}

// A request that cannot be read gets a plain 400 without reaching the handler; the body is written
// only if the head was.
void handle_http_connection(Stream& stream, const HttpHandler& handler) {
  auto request = read_http_request(stream);
  const HttpResponse response =
      request ? handler(*request) : HttpResponse{400, std::string(http_text_type), "bad request\n"};
  if (stream.write(http_response_head(response))) (void)stream.write(response.body);
}

void serve_http(TcpListener& listener, HttpHandler handler, HttpServerLimits limits, std::stop_token stop,
                ThreadSpawner& threads, LogLine log) {
  auto shared = std::make_shared<Shared>(std::move(handler), limits);
  Spawn spawn{threads, RefusedThreads("http", std::move(log))};
  // A burst of connections waits for its accept instead of being dropped.
  set_listen_backlog(listener, 128);
  // Lets a blocked accept_socket return once stop is requested.
  const std::stop_callback wake(stop, [&listener] { interrupt_accept(listener); });
  while (!stop.stop_requested()) {
    auto accepted = accept_socket(listener);
    if (!accepted) {
      // A failed accept waits accept_backoff before retrying, unless the failure came from
      // stopping.
      if (!stop.stop_requested()) std::this_thread::sleep_for(limits.accept_backoff);
      continue;
    }
    start_connection(std::move(*accepted), shared, spawn);
  }
  // Every connection still open is woken, and serve_http then blocks until each thread, evicted
  // ones included, has finished.
  shared->table.interrupt_all();
  shared->table.wait_all_done();
}

}  // namespace velmora
