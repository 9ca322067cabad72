#include "web/http_client.h"

#include "core/base/text.h"
#include "web/http_wire.h"

namespace velmora {

namespace {

constexpr std::string_view scheme = "http://";
constexpr const char* malformed = "a malformed reply";

struct Target {
  std::string_view authority;
  std::string_view path;
};

// Splits what follows the scheme at the first slash: "host:8080/a/b" gives "host:8080" and "/a/b",
// and "host:8080" alone gives the path "/".
Target split_url(std::string_view rest) {
  const std::size_t slash = rest.find('/');
  if (slash == std::string_view::npos) return {rest, "/"};
  return {rest.substr(0, slash), rest.substr(slash)};
}

// The status is the second word of the first line, so "HTTP/1.1 204 No Content" yields 204; fewer
// than two words, or a number above UINT16_MAX, is a malformed reply.
Result<std::uint16_t> read_status_line(HttpReader& reader) {
  std::string line;
  if (auto read = reader.line(line); !read) return error(read.message());
  const std::vector<std::string_view> tokens = split_words(line);
  if (tokens.size() < 2) return error(malformed);
  const auto status = parse_unsigned(tokens[1], UINT16_MAX);
  if (!status) return error(malformed);
  return static_cast<std::uint16_t>(*status);
}

struct BodyFraming {
  std::optional<std::uint64_t> length;
  bool chunked = false;
};

// Lines without a colon are skipped. A later Content-Length overwrites an earlier one, and any
// Transfer-Encoding value containing "chunked", in any case, marks the body chunked.
Status take_reply_header(std::string_view line, BodyFraming& framing, HttpReply& reply) {
  const std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) return done();
  const std::string_view name = line.substr(0, colon);
  const std::string_view value = line.substr(colon + 1);
  std::string lower_name(name);
  for (char& c : lower_name) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  // The stored name is lower-cased for HttpReply::header; the framing tests below use the raw name
  // and compare it case-insensitively.
  reply.headers.emplace_back(std::move(lower_name), std::string(trim_white(value)));
  if (equals_ascii_nocase(name, "content-length")) {
    framing.length = parse_unsigned(trim_white(value));
  } else if (equals_ascii_nocase(name, "transfer-encoding")) {
    std::string lower(value);
    for (char& c : lower) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    if (lower.find("chunked") != std::string::npos) framing.chunked = true;
  }
  return done();
}

// Chunks up to the zero chunk; a chunk that would carry the body past the
// cap ends it there, unread. The size is checked before it is added.
Status read_chunked(HttpReader& reader, std::string& body) {
  std::string line;
  for (;;) {
    if (auto read = reader.line(line); !read) return read;
    const std::string_view trimmed = trim_white(line);
    auto size = parse_hex_u64(trimmed.substr(0, trimmed.find(';')));
    if (!size) return error(size.message());
    if (*size == 0) return done();
    if (*size > http_max_body - body.size()) return done();
    if (auto chunk = reader.exact(static_cast<std::size_t>(*size), body); !chunk) return chunk;
    std::string line_end;
    // Each chunk's data is followed by two line-end bytes, which are read and discarded.
    if (auto end = reader.exact(2, line_end); !end) return end;
  }
}

Status read_reply_body(HttpReader& reader, const BodyFraming& framing, std::string& body) {
  // Chunked framing takes precedence when Content-Length is also present; with neither, the body
  // is whatever arrives until the peer closes.
  if (framing.chunked) return read_chunked(reader, body);
  if (framing.length) {
    // A declared length above the cap is cut to http_max_body, so only that many bytes are read.
    const std::uint64_t length = *framing.length < http_max_body ? *framing.length : http_max_body;
    return reader.exact(static_cast<std::size_t>(length), body);
  }
  return reader.until_end(http_max_body, body);
}

Result<HttpReply> send_and_read(Stream& stream, std::string_view request) {
  if (auto sent = stream.write(request); !sent) return error(sent.message());
  return read_http_reply(stream);
}

}  // namespace

// For GET "/x" on "h:80" with no extra header and no body, this gives "GET /x HTTP/1.1\r\nHost:
// h:80\r\nConnection: close\r\nContent-Length: 0\r\n\r\n".
std::string http_request_text(std::string_view method, std::string_view path, std::string_view authority,
                              const std::optional<HttpHeader>& extra_header,
                              const std::optional<HttpBody>& body) {
  std::string text;
  text.append(method).append(" ").append(path).append(" HTTP/1.1\r\nHost: ");
  text.append(authority).append("\r\nConnection: close\r\n");
  if (extra_header) text.append(extra_header->name).append(": ").append(extra_header->value).append("\r\n");
  if (body) {
    text.append("Content-Type: ").append(body->content_type).append("\r\nContent-Length: ");
    text.append(std::to_string(body->text.size())).append("\r\n\r\n").append(body->text);
  } else {
    text.append("Content-Length: 0\r\n\r\n");
  }
  return text;
}

Result<HttpReply> read_http_reply(Stream& stream) {
  HttpReader reader(stream);
  auto status = read_status_line(reader);
  if (!status) return error(status.message());
  HttpReply reply;
  reply.status = *status;
  BodyFraming framing;
  auto headers =
      reader.header_block([&](std::string_view line) { return take_reply_header(line, framing, reply); });
  if (!headers) return error(headers.message());
  std::string body;
  if (auto read = read_reply_body(reader, framing, body); !read) return error(read.message());
  // Invalid UTF-8 is replaced after the cap is applied, so a multi-byte sequence cut at the end
  // also becomes a replacement character.
  reply.body = utf8_lossy(body);
  return reply;
}

// Scans every header and keeps the last match; the name must be given in lower case, since stored
// names are.
std::optional<std::string_view> HttpReply::header(std::string_view name) const {
  std::optional<std::string_view> found;
  for (const auto& [key, value] : headers) {
    if (key == name) found = value;
  }
  return found;
}

std::string_view url_path(std::string_view url) {
  // The scheme is optional here, unlike in http_exchange; without it the whole url is split, so
  // "h/a?b" gives "/a?b".
  if (url.substr(0, scheme.size()) == scheme) url.remove_prefix(scheme.size());
  return split_url(url).path;
}

HttpOutcome http_exchange(std::string_view method, std::string_view url, const std::optional<HttpHeader>& extra_header,
                          const std::optional<HttpBody>& body, std::uint32_t timeout_seconds, Clock& clock) {
  // This failure and the resolve failures below carry the default failure kind, unreachable.
  if (url.substr(0, scheme.size()) != scheme) return {error(std::string(url) + " is not an http:// address")};
  const Target target = split_url(url.substr(scheme.size()));
  const std::string authority(target.authority);

  auto addresses = resolve_stream_address(authority);
  if (!addresses) return {error("cannot resolve " + authority + ": " + addresses.message())};
  if (addresses->empty()) return {error("cannot resolve " + authority)};

  // One deadline covers connect, write and the whole read. Connect gets the full timeout, and the
  // stream gets whatever remains of it.
  const std::chrono::seconds timeout(timeout_seconds == 0 ? 1 : timeout_seconds);
  const auto deadline = clock.monotonic() + timeout;
  // Whatever fails once the deadline has passed failed for want of time.
  const auto failure = [&](HttpFailure otherwise) {
    return clock.monotonic() >= deadline ? HttpFailure::timed_out : otherwise;
  };
  // Only the first resolved address is tried.
  const ResolvedAddress& address = addresses->front();
  auto socket = connect_address(address, timeout);
  if (!socket) {
    return {error("cannot reach " + address.text() + ": " + socket.message()), failure(HttpFailure::unreachable)};
  }

  DeadlineStream stream(**socket, clock, deadline);
  auto reply = send_and_read(stream, http_request_text(method, target.path, authority, extra_header, body));
  // The socket is closed on success and on failure alike, before the outcome is returned.
  stream.close();
  if (reply) return {std::move(reply)};
  // A read or write error counts as unreadable, unless the deadline has passed by now, in which
  // case it counts as timed_out.
  const HttpFailure kind = failure(HttpFailure::unreadable);
  return {std::move(reply), kind};
}

Result<HttpReply> http_request(std::string_view method, std::string_view url,
                               const std::optional<HttpHeader>& extra_header,
                               const std::optional<HttpBody>& body, std::uint32_t timeout_seconds,
                               Clock& clock) {
  return http_exchange(method, url, extra_header, body, timeout_seconds, clock).reply;
}

Result<HttpReply> http_request(std::string_view method, std::string_view url,
                               const std::optional<HttpHeader>& extra_header,
                               const std::optional<HttpBody>& body, std::uint32_t timeout_seconds) {
  return http_request(method, url, extra_header, body, timeout_seconds, real_clock());
}

}  // namespace velmora
