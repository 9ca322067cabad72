/*
 * Wraps POSIX sockets: TCP streams and listeners, UDP sockets, pairs of a TCP and a UDP port with
 * one number, name resolution, a line reader over any Stream, and a stream whose waits end at a
 * deadline. Fd owns each descriptor and closes it when destroyed, and every socket made here has
 * close-on-exec set. Lists from getaddrinfo live in a local AddrInfo and are freed when it goes
 * out of scope. Blocking calls are retried on EINTR. Failures carry the system's text and errno
 * through system_error, so callers such as bind_port_pair can branch on the code.
 */
#include "web/sockets.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <optional>
#include <utility>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace velmora {

namespace {

// Pairs the strerror text with the error number, so that Result::code() lets a caller test for
// values such as EADDRINUSE.
Error system_error(int code) { return error(std::strerror(code), code); }

// The result is not checked: if it fails, Nagle batching stays on and the socket still works.
void set_nodelay(int fd) {
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

// getaddrinfo allocates the list; the destructor frees it. The addrinfo pointers walked by callers
// are only valid while this object lives.
struct AddrInfo {
  addrinfo* list = nullptr;
  ~AddrInfo() {
    if (list != nullptr) ::freeaddrinfo(list);
  }
};

// On success the list is in out.list and the returned pointer is just &out. A failure carries
// gai_strerror text with no error number.
Result<AddrInfo*> resolve(const std::string& host, std::uint16_t port, int socktype, bool passive,
                          AddrInfo& out) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = socktype;
  hints.ai_flags = passive ? AI_PASSIVE : 0;
  const std::string service = std::to_string(port);
  const int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &out.list);
  if (rc != 0) return error(::gai_strerror(rc));
  return &out;
}

// With port 0 the system chooses the number, so it is read back from the socket. fallback is
// returned when getsockname fails or the family is neither IPv4 nor IPv6.
std::uint16_t bound_port(int fd, std::uint16_t fallback) {
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return fallback;
  if (addr.ss_family == AF_INET) return ntohs(reinterpret_cast<sockaddr_in*>(&addr)->sin_port);
  if (addr.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6*>(&addr)->sin6_port);
  return fallback;
}

// A new socket connected to the address within the time-out (a wait that a
// signal cuts short goes on for the time left), then blocking, with
// TCP_NODELAY set. The error carries the system's error number.
Result<std::unique_ptr<SocketStream>> connect_within(int family, int protocol, const sockaddr* address,
                                                     socklen_t length, std::chrono::milliseconds timeout) {
  // Non-blocking so that connect returns EINPROGRESS at once and the wait below can be bounded by
  // poll.
  Fd fd(::socket(family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, protocol));
  if (!fd.valid()) return system_error(errno);
  if (::connect(fd.get(), address, length) != 0) {
    if (errno != EINPROGRESS) return system_error(errno);
    // The deadline is fixed once, so that each retry after EINTR waits only for the time left.
    // With a 500 ms time-out interrupted after 200 ms, the next poll gets about 300 ms.
    const std::chrono::nanoseconds until = real_clock().monotonic() + timeout;
    pollfd p{fd.get(), POLLOUT, 0};
    int ready;
    do {
      // Rounded up, so 0.3 ms left becomes a 1 ms wait rather than 0, which would return at once.
      // It is clamped to 0..INT32_MAX to fit poll's int.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - real_clock().monotonic()).count();
      ready = ::poll(&p, 1, static_cast<int>(std::clamp<std::int64_t>(left, 0, INT32_MAX)));
    } while (ready < 0 && errno == EINTR);
    // poll returning 0 means the time-out passed, which is reported as ETIMEDOUT.
    if (ready <= 0) return system_error(ready == 0 ? ETIMEDOUT : errno);
    // Writability only says the attempt finished. SO_ERROR tells whether it failed, for example
    // with ECONNREFUSED.
    int so_error = 0;
    socklen_t len = sizeof so_error;
    ::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &so_error, &len);
    if (so_error != 0) return system_error(so_error);
  }
  // Back to blocking, which SocketStream::read and write rely on; write_some asks for non-blocking
  // per call with MSG_DONTWAIT.
  const int flags = ::fcntl(fd.get(), F_GETFL);
  ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
  set_nodelay(fd.get());
  return std::make_unique<SocketStream>(std::move(fd));
}

// Splits milliseconds into seconds and microseconds: 1500 ms gives 1 s and 500000 µs.
timeval to_timeval(std::chrono::milliseconds ms) {
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(ms.count() / 1000);
  tv.tv_usec = static_cast<suseconds_t>((ms.count() % 1000) * 1000);
  return tv;
}

}  // namespace

// The default writes everything or fails, so on success it always reports the whole length and
// never 0.
Result<std::size_t> Stream::write_some(std::string_view bytes) {
  Status written = write(bytes);
  if (!written) return error(written.message());
  return bytes.size();
}

Result<std::unique_ptr<Stream>> Stream::duplicate() { return error("this stream cannot be shared"); }

std::optional<SocketAddress> Stream::peer_address() const { return std::nullopt; }

// Sets -1 after closing so that a second reset, or the destructor, closes nothing again.
void Fd::reset() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

// recv returns 0 when the peer has closed. ESHUTDOWN is also turned into 0, so a reader sees the
// end of the stream rather than an error.
Result<std::size_t> SocketStream::read(char* buffer, std::size_t size) {
  for (;;) {
    const ssize_t n = ::recv(fd_.get(), buffer, size, 0);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno == EINTR) continue;
    if (errno == ESHUTDOWN) return std::size_t{0};
    return system_error(errno);
  }
}

// send may take only part of the bytes, so the loop goes on until the view is empty. MSG_NOSIGNAL
// turns a closed peer into an EPIPE error instead of SIGPIPE.
Status SocketStream::write(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::send(fd_.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return system_error(errno);
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return done();
}

// MSG_DONTWAIT makes this one call never block: EAGAIN or EWOULDBLOCK with a full send buffer is
// reported as 0 bytes taken.
Result<std::size_t> SocketStream::write_some(std::string_view bytes) {
  for (;;) {
    const ssize_t n = ::send(fd_.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return std::size_t{0};
    return system_error(errno);
  }
}

// A new descriptor for the same socket, with close-on-exec. The copy is built without a peer
// address, so its peer_address() is empty.
Result<std::unique_ptr<Stream>> SocketStream::duplicate() {
  Fd copy(::fcntl(fd_.get(), F_DUPFD_CLOEXEC, 0));
  if (!copy.valid()) return system_error(errno);
  return std::unique_ptr<Stream>(new SocketStream(std::move(copy)));
}

// shutdown acts on the connection itself, not on one descriptor, so a thread blocked on a
// duplicate handle wakes and sees the end. reset then closes only this descriptor.
void SocketStream::close() {
  if (fd_.valid()) ::shutdown(fd_.get(), SHUT_RDWR);
  fd_.reset();
}

// Only the message of a failure is kept; the error number from accept_socket is not passed on.
Result<std::unique_ptr<Stream>> TcpListener::accept() {
  auto accepted = accept_socket(*this);
  if (!accepted) return error(accepted.message());
  return std::unique_ptr<Stream>(std::move(*accepted));
}

// Checks that the descriptor is still open first; the descriptor itself stays open.
void TcpListener::interrupt() {
  if (fd_.valid()) ::shutdown(fd_.get(), SHUT_RDWR);
}

Result<std::unique_ptr<TcpListener>> listen_tcp(const std::string& host, std::uint16_t port) {
  AddrInfo info;
  auto resolved = resolve(host, port, SOCK_STREAM, true, info);
  if (!resolved) return error(resolved.message());
  // Stays EADDRNOTAVAIL only if the resolver gave no address at all.
  int last_error = EADDRNOTAVAIL;
  for (addrinfo* a = info.list; a != nullptr; a = a->ai_next) {
    Fd fd(::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol));
    if (!fd.valid()) {
      last_error = errno;
      continue;
    }
    int one = 1;
    ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // The backlog starts at 16; set_listen_backlog can change it later.
    if (::bind(fd.get(), a->ai_addr, a->ai_addrlen) != 0 || ::listen(fd.get(), 16) != 0) {
      last_error = errno;
      continue;
    }
    const std::uint16_t actual = bound_port(fd.get(), port);
    // actual differs from port only when port was 0.
    return std::make_unique<TcpListener>(std::move(fd), actual);
  }
  return system_error(last_error);
}

namespace {

// A failed bind of HOST:PORT ("udp" for the datagram side), its cause kept.
template <class T>
Error bind_error(std::string_view side, const std::string& host, std::uint16_t port, const Result<T>& failed) {
  return error("cannot bind " + std::string(side) + host + ":" + std::to_string(port) + ": " + failed.message(),
               failed.code());
}

// The listener on the port (0: the system's pick), then UDP on its number.
Result<PortPair> bind_tcp_first(const std::string& host, std::uint16_t port, const UdpBind& bind) {
  auto listener = listen_tcp(host, port);
  if (!listener) return bind_error("", host, port, listener);
  const std::uint16_t bound = (*listener)->port();
  // The UDP side must take the exact number the listener got; if another socket holds that UDP
  // port, the pick fails.
  auto udp = bind(host, bound);
  if (!udp) return bind_error("udp ", host, bound, udp);
  return PortPair{std::move(*listener), std::move(*udp)};
}

// UDP on the system's pick, then the listener on its number.
Result<PortPair> bind_udp_first(const std::string& host, const UdpBind& bind) {
  auto udp = bind(host, 0);
  if (!udp) return bind_error("udp ", host, 0, udp);
  const std::uint16_t bound = (*udp)->port();
  auto listener = listen_tcp(host, bound);
  if (!listener) return bind_error("", host, bound, listener);
  return PortPair{std::move(*listener), std::move(*udp)};
}

}  // namespace

Result<PortPair> bind_port_pair(const std::string& host, std::uint16_t port, const UdpBind& bind) {
  // A port that was asked for gets one try, TCP first, with no retry.
  if (port != 0) return bind_tcp_first(host, port, bind);
  for (int pick = 1;; ++pick) {
    // Odd picks put TCP first and even picks put UDP first, so pick 1 is TCP first, pick 2 UDP
    // first, and so on up to 16.
    auto pair = pick % 2 == 1 ? bind_tcp_first(host, 0, bind) : bind_udp_first(host, bind);
    // Stops on success or after the last pick; the last pick's error is returned as it is.
    if (pair || pick == port_pair_tries) return pair;
    // Only a port found in use is worth another pick; any other failure would repeat, so it ends
    // the loop.
    if (pair.code() != EADDRINUSE) return pair;
  }
}

Result<std::unique_ptr<SocketStream>> connect_tcp(const std::string& host, std::uint16_t port,
                                                  std::chrono::milliseconds timeout) {
  AddrInfo info;
  auto resolved = resolve(host, port, SOCK_STREAM, false, info);
  if (!resolved) return error(resolved.message());
  // Starts as an error so that an empty address list still fails. Each address gets the whole
  // time-out, and the last attempt's error is the one returned.
  Result<std::unique_ptr<SocketStream>> last = system_error(ECONNREFUSED);
  for (addrinfo* a = info.list; a != nullptr; a = a->ai_next) {
    last = connect_within(a->ai_family, a->ai_protocol, a->ai_addr, a->ai_addrlen, timeout);
    if (last) break;
  }
  return last;
}

bool SocketAddress::operator==(const SocketAddress& other) const {
  // Compares only the first size bytes of the storage, so two addresses of different lengths are
  // never equal.
  return size == other.size && std::memcmp(&storage, &other.storage, size) == 0;
}

PeerOrigin peer_origin(const std::optional<SocketAddress>& address) {
  if (!address) return PeerOrigin{};
  // Reads 8 bytes as one big-endian number.
  const auto be64 = [](const std::uint8_t* bytes) {
    std::uint64_t value = 0;
    for (int i = 0; i < 8; ++i) value = value << 8 | bytes[i];
    return value;
  };
  if (address->storage.ss_family == AF_INET) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(&address->storage);
    // The IPv4 address in host order, in the low 32 bits.
    return PeerOrigin{AF_INET, ntohl(in->sin_addr.s_addr)};
  }
  if (address->storage.ss_family == AF_INET6) {
    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&address->storage);
    const std::uint8_t* bytes = in6->sin6_addr.s6_addr;
    if (IN6_IS_ADDR_V4MAPPED(&in6->sin6_addr)) {
      return PeerOrigin{AF_INET, static_cast<std::uint64_t>(be64(bytes + 8) & 0xffff'ffffu)};
    }
    // The first 8 bytes, the /64 prefix, so every address in one /64 shares one origin.
    return PeerOrigin{AF_INET6, be64(bytes)};
  }
  // Any other family is keyed by its family alone, with bits 0.
  return PeerOrigin{address->storage.ss_family, 0};
}

SocketAddress loopback_address(std::uint16_t port) {
  SocketAddress address;
  auto* in = reinterpret_cast<sockaddr_in*>(&address.storage);
  in->sin_family = AF_INET;
  in->sin_port = htons(port);
  in->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.size = sizeof(sockaddr_in);
  return address;
}

Result<std::size_t> UdpSocket::receive(std::span<char> buffer, SocketAddress& from, std::chrono::nanoseconds wait) {
  if (wait.count() > 0) {
    // Whole milliseconds, rounded up: the wait ends at or after the time asked.
    const std::int64_t ms = std::min<std::int64_t>((wait.count() + 999'999) / 1'000'000, INT32_MAX);
    pollfd p{fd_.get(), POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(ms));
    if (ready == 0) return error("timed out");
    if (ready < 0) return system_error(errno);
  }
  for (;;) {
    // Reset on every try, since recvfrom overwrites it with the sender's real length.
    from.size = sizeof from.storage;
    // MSG_TRUNC makes recvfrom return the datagram's full length even when the buffer got less.
    // MSG_DONTWAIT means a zero wait, or a datagram taken by another reader after poll, gives
    // "timed out" rather than blocking.
    const ssize_t n = ::recvfrom(fd_.get(), buffer.data(), buffer.size(), MSG_DONTWAIT | MSG_TRUNC,
                                 reinterpret_cast<sockaddr*>(&from.storage), &from.size);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return error("timed out");
    return system_error(errno);
  }
}

Status UdpSocket::send_to(std::string_view bytes, const SocketAddress& to) {
  for (;;) {
    // Never blocks: a full send buffer comes back as an EAGAIN error, not as a retry.
    const ssize_t n = ::sendto(fd_.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT,
                               reinterpret_cast<const sockaddr*>(&to.storage), to.size);
    if (n >= 0) return done();
    if (errno == EINTR) continue;
    return system_error(errno);
  }
}

Result<std::unique_ptr<UdpSocket>> bind_udp(const std::string& host, std::uint16_t port) {
  AddrInfo info;
  auto resolved = resolve(host, port, SOCK_DGRAM, true, info);
  if (!resolved) return error(resolved.message());
  // Checked before the loop so that an empty list gets its own message rather than EADDRNOTAVAIL.
  if (info.list == nullptr) return error("could not resolve to any addresses");
  int last_error = EADDRNOTAVAIL;
  for (addrinfo* a = info.list; a != nullptr; a = a->ai_next) {
    Fd fd(::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol));
    // Tries the resolved addresses in order; the first that binds wins, without SO_REUSEADDR.
    if (!fd.valid() || ::bind(fd.get(), a->ai_addr, a->ai_addrlen) != 0) {
      last_error = errno;
      continue;
    }
    const std::uint16_t actual = bound_port(fd.get(), port);
    return std::make_unique<UdpSocket>(std::move(fd), actual);
  }
  return system_error(last_error);
}

void set_socket_timeouts(int fd, std::chrono::milliseconds receive, std::chrono::milliseconds send) {
  // Zero gives a zeroed timeval, which the system reads as no time-out. Failures of setsockopt are
  // ignored.
  const timeval r = to_timeval(receive);
  const timeval s = to_timeval(send);
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &r, sizeof r);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &s, sizeof s);
}

std::size_t grow_receive_buffer(int fd, std::size_t bytes) {
  // Clamped so that the size fits in the int setsockopt takes.
  const int wanted = static_cast<int>(std::min<std::size_t>(bytes, INT32_MAX));
  // Past the system's maximum only with the right to; else up to it.
  if (::setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &wanted, sizeof wanted) != 0) {
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &wanted, sizeof wanted);
  }
  int granted = 0;
  socklen_t length = sizeof granted;
  // Reports what the socket really has after either call, not what was asked; 0 when it cannot be
  // read.
  if (::getsockopt(fd, SOL_SOCKET, SO_RCVBUF, &granted, &length) != 0 || granted < 0) return 0;
  return static_cast<std::size_t>(granted);
}

// buffer_[begin_, end_) holds bytes read but not yet consumed; a line may gather across several
// reads. With max_line 4, "abcd\r\n" takes 5 bytes, which is within 4+1; the "\r" is dropped and
// the line is returned. "abcde\n" also passes the gathering check, but after that its length of 5
// is over 4, so it gives too_long.
LineReader::Outcome LineReader::next(std::string& line) {
  line.clear();
  for (;;) {
    // Take what the buffer holds up to a line end. One byte past the cap is
    // let in while gathering: it may be the "\r" of a "\r\n" line end.
    const char* start = buffer_ + begin_;
    const void* nl = std::memchr(start, '\n', end_ - begin_);
    const std::size_t take = nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - start) : end_ - begin_;
    if (line.size() + take > max_line_ + 1) return too_long();
    line.append(start, take);
    if (nl != nullptr) {
      // Consumes the "\n" as well, so the next call starts on the next line.
      begin_ += take + 1;
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return line.size() > max_line_ ? too_long() : Outcome::line;
    }
    // Everything buffered has been appended to line, so the buffer is refilled from its start.
    begin_ = end_ = 0;
    auto n = stream_.read(buffer_, sizeof buffer_);
    if (!n) {
      failure_ = n.message();
      return Outcome::error;
    }
    if (*n == 0) {
      // A clean end with nothing gathered; otherwise the last, unterminated line is returned.
      if (line.empty()) return Outcome::end;
      return line.size() > max_line_ ? too_long() : Outcome::line;
    }
    end_ = *n;
  }
}

// Drops whatever is still buffered, so the next call starts from a fresh read.
LineReader::Outcome LineReader::too_long() {
  begin_ = end_ = 0;
  return Outcome::too_long;
}

}  // namespace velmora

// ---- Addresses, deadlines and accepts for the HTTP client and server ----

namespace velmora {

namespace {

// Splits "host:port" at the last colon; brackets around an IPv6 host go.
std::optional<std::pair<std::string, std::string>> split_authority(std::string_view authority) {
  // The last colon, so "[::1]:443" gives host "::1" and port "443". Text without any colon yields
  // nullopt.
  const std::size_t colon = authority.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  std::string_view host = authority.substr(0, colon);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  return std::make_pair(std::string(host), std::string(authority.substr(colon + 1)));
}

bool numeric_port(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  // At most 5 digits, so value cannot overflow before the 65535 check: "+080" passes and "70000"
  // fails.
  if (text.empty() || text.size() > 5) return false;
  std::uint32_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
  }
  return value <= 65535;
}

// Rounded up, 0 once the deadline has passed. It is capped at 60 s, so a long wait wakes and
// recomputes rather than overflowing poll's int: 1.2 ms left gives 2.
int milliseconds_left(Clock& clock, std::chrono::nanoseconds deadline) {
  const auto left = deadline - clock.monotonic();
  if (left <= std::chrono::nanoseconds(0)) return 0;
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
  return ms > 60'000 ? 60'000 : static_cast<int>(ms);
}

}  // namespace

std::string ResolvedAddress::text() const {
  // Sized for the longest IPv6 text and zeroed, so it is a valid C string even if inet_ntop fails.
  char host[INET6_ADDRSTRLEN] = {};
  std::uint16_t port = 0;
  if (storage.ss_family == AF_INET) {
    const auto* a = reinterpret_cast<const sockaddr_in*>(&storage);
    ::inet_ntop(AF_INET, &a->sin_addr, host, sizeof host);
    port = ntohs(a->sin_port);
    return std::string(host) + ":" + std::to_string(port);
  }
  if (storage.ss_family == AF_INET6) {
    const auto* a = reinterpret_cast<const sockaddr_in6*>(&storage);
    ::inet_ntop(AF_INET6, &a->sin6_addr, host, sizeof host);
    port = ntohs(a->sin6_port);
    return "[" + std::string(host) + "]:" + std::to_string(port);
  }
  return "?";
}

Result<std::vector<ResolvedAddress>> resolve_stream_address(std::string_view authority) {
  const auto parts = split_authority(authority);
  if (!parts) return error("the address has no port");
  if (!numeric_port(parts->second)) return error("invalid port value");
  // The port is passed without its '+'; AI_NUMERICSERV keeps getaddrinfo from looking it up as a
  // service name.
  const std::string port = parts->second.front() == '+' ? parts->second.substr(1) : parts->second;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  AddrInfo info;
  const int rc = ::getaddrinfo(parts->first.c_str(), port.c_str(), &hints, &info.list);
  if (rc != 0) return error(::gai_strerror(rc));
  std::vector<ResolvedAddress> out;
  for (addrinfo* a = info.list; a != nullptr; a = a->ai_next) {
    // An entry too big for the storage is skipped rather than copied past its end.
    if (a->ai_addrlen > sizeof(sockaddr_storage)) continue;
    ResolvedAddress address;
    std::memcpy(&address.storage, a->ai_addr, a->ai_addrlen);
    address.length = a->ai_addrlen;
    out.push_back(address);
  }
  return out;
}

Result<std::unique_ptr<UdpSocket>> bind_udp_for(const ResolvedAddress& peer) {
  // Port 0, so the system picks the local port.
  return bind_udp(peer.storage.ss_family == AF_INET6 ? "::" : "0.0.0.0", 0);
}

Status connect_udp(UdpSocket& socket, const ResolvedAddress& peer) {
  // Once connected, the kernel drops datagrams from any other source.
  if (::connect(socket.fd(), reinterpret_cast<const sockaddr*>(&peer.storage), peer.length) != 0) {
    return system_error(errno);
  }
  return done();
}

SocketAddress socket_address(const ResolvedAddress& address) {
  SocketAddress out;
  // Copies the whole storage, so bytes past length come along unchanged.
  std::memcpy(&out.storage, &address.storage, sizeof out.storage);
  out.size = address.length;
  return out;
}

Result<std::unique_ptr<SocketStream>> connect_address(const ResolvedAddress& address,
                                                      std::chrono::milliseconds timeout) {
  // Protocol 0 lets the system choose TCP for a stream socket of that family.
  return connect_within(address.storage.ss_family, 0, reinterpret_cast<const sockaddr*>(&address.storage),
                        address.length, timeout);
}

Result<std::unique_ptr<SocketStream>> accept_socket(TcpListener& listener) {
  for (;;) {
    SocketAddress peer;
    peer.size = sizeof peer.storage;
    // The peer's address is stored with the stream, which is how accepted streams answer
    // peer_address().
    const int fd = ::accept4(listener.fd(), reinterpret_cast<sockaddr*>(&peer.storage), &peer.size, SOCK_CLOEXEC);
    if (fd >= 0) {
      set_nodelay(fd);
      return std::make_unique<SocketStream>(Fd(fd), peer);
    }
    // ECONNABORTED means a connection was reset while it waited in the queue. Only that peer is
    // lost, so accepting goes on.
    if (errno == EINTR || errno == ECONNABORTED) continue;
    return system_error(errno);
  }
}

void interrupt_accept(const TcpListener& listener) { ::shutdown(listener.fd(), SHUT_RDWR); }

void set_listen_backlog(const TcpListener& listener, int backlog) { ::listen(listener.fd(), backlog); }

void interrupt_socket(int fd) { ::shutdown(fd, SHUT_RDWR); }

void shutdown_sending(int fd) { ::shutdown(fd, SHUT_WR); }

int wait_for_sockets(std::span<pollfd> sockets, std::chrono::milliseconds timeout) {
  // Clamped to 0..60 s for poll's int. Any poll failure, EINTR included, reads as nothing ready.
  const auto ms = std::clamp<std::int64_t>(timeout.count(), 0, 60'000);
  const int ready = ::poll(sockets.data(), static_cast<nfds_t>(sockets.size()), static_cast<int>(ms));
  return ready < 0 ? 0 : ready;
}

Status DeadlineStream::wait(short events) {
  for (;;) {
    // Recomputed each round. When poll sleeps through a capped 60 s, or through the last slice,
    // the loop comes back here and the 0 yields ETIMEDOUT.
    const int ms = milliseconds_left(clock_, deadline_);
    if (ms == 0) return system_error(ETIMEDOUT);
    pollfd p{inner_.fd(), events, 0};
    const int ready = ::poll(&p, 1, ms);
    if (ready > 0) return done();
    if (ready < 0 && errno != EINTR) return system_error(errno);
  }
}

Result<std::size_t> DeadlineStream::read(char* buffer, std::size_t size) {
  // The wait is bounded by the deadline; after it, inner_.read finds data or an end already there
  // and returns without blocking long.
  if (auto ready = wait(POLLIN); !ready) return error(ready.message());
  return inner_.read(buffer, size);
}

// Only waiting for room is bounded by the deadline: a socket with room takes
// the bytes even past it, so a peer that timed out still gets its reply.
Status DeadlineStream::write(std::string_view bytes) {
  while (!bytes.empty()) {
    // Sent straight on the descriptor with MSG_DONTWAIT rather than through inner_.write, whose
    // blocking send could wait past the deadline.
    const ssize_t n = ::send(inner_.fd(), bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n >= 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return system_error(errno);
    // Only when the buffer is full does the deadline come into play; its failure ends the write,
    // with the sent prefix already gone.
    if (auto ready = wait(POLLOUT); !ready) return ready;
  }
  return done();
}

}  // namespace velmora
