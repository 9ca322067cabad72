#include "server/service/local_server.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <unistd.h>

#include "core/base/panic.h"

namespace velmora {
namespace {

// A stream that hands out its input in chunks and keeps what is written.
struct ScriptedStream : Stream {
  explicit ScriptedStream(std::string in, std::size_t chunk = 5) : input(std::move(in)), chunk(chunk) {}
  Result<std::size_t> read(char* buffer, std::size_t size) override {
    if (fail_reads) return error("Connection reset by peer");
    const std::size_t n = std::min({size, chunk, input.size() - at});
    input.copy(buffer, n, at);
    at += n;
    return n;
  }
  Status write(std::string_view bytes) override {
    if (fail_writes) return error("Broken pipe");
    output += bytes;
    return done();
  }
  void close() override { closed = true; }

  std::string input, output;
  std::size_t chunk, at = 0;
  bool closed = false, fail_writes = false, fail_reads = false;
};

// Hands out the scripted streams in turn; they stay here so that the test
// can look at them afterwards.
struct ScriptedListener : Listener {
  struct Forward : Stream {
    explicit Forward(ScriptedStream& s) : s(s) {}
    Result<std::size_t> read(char* b, std::size_t n) override { return s.read(b, n); }
    Status write(std::string_view bytes) override { return s.write(bytes); }
    void close() override { s.close(); }
    ScriptedStream& s;
  };
  Result<std::unique_ptr<Stream>> accept() override {
    if (next == streams.size()) panic("no more connections");
    return std::unique_ptr<Stream>(new Forward(*streams[next++]));
  }
  std::uint16_t port() const override { return 1; }
  void close() override { closed = true; }

  std::vector<std::unique_ptr<ScriptedStream>> streams;
  std::size_t next = 0;
  bool closed = false;
};

struct EchoService : LineService {
  std::string handle(std::string_view line) override {
    lines.emplace_back(line);
    return "{\"echo\":" + std::to_string(line.size()) + "}";
  }
  void save_unsaved() override { ++saves; }
  std::vector<std::string> lines;
  int saves = 0;
};

constexpr std::string_view bye = "{\"ok\":true,\"message\":\"bye\"}\n";

TEST(LocalServer, LineEndsAndQuit) {
  struct Case {
    std::string input;
    bool quit;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"hello\r\n\n  \nnew 42 1\n  quit \r\n after\n", true, {"hello", "", "  ", "new 42 1"}},
      {"quit now\nquit", true, {"quit now"}},
      {"tick\nstate", false, {"tick", "state"}},
      {"x\r", false, {"x\r"}},  // only a "\r" before "\n" is a line end
  };
  for (const Case& c : cases) {
    ScriptedStream stream(c.input);
    EchoService service;
    EXPECT_EQ(serve_connection(stream, service), c.quit) << c.input;
    EXPECT_EQ(service.lines, c.lines) << c.input;
    EXPECT_EQ(service.saves, c.quit ? 1 : 0);
    std::string replies;
    for (const std::string& line : c.lines) replies += "{\"echo\":" + std::to_string(line.size()) + "}\n";
    EXPECT_EQ(stream.output, replies + (c.quit ? std::string(bye) : ""));
  }
}

TEST(LocalServer, BadLinesEndTheConnectionOnly) {
  const std::string too_long = "{\"ok\":false,\"message\":\"request line too long\"}\n";
  const std::string longest(max_request_line, 'y');
  struct Case {
    std::string input;
    std::vector<std::string> lines;
    std::string output;
  };
  const Case cases[] = {
      {"state\n\xFF\xFE\nnever\n", {"state"}, "{\"echo\":5}\n"},
      {"ok\n" + longest + "y\nnever\n", {"ok"}, "{\"echo\":2}\n" + too_long},
      {longest + "y", {}, too_long},
      // The line end is not counted.
      {longest + "\r\n" + longest + "\n", {longest, longest}, "{\"echo\":65536}\n{\"echo\":65536}\n"},
  };
  for (const Case& c : cases) {
    ScriptedStream stream(c.input, 8192);
    EchoService service;
    EXPECT_FALSE(serve_connection(stream, service));
    EXPECT_EQ(service.lines, c.lines);
    EXPECT_EQ(stream.output, c.output);
  }
}

TEST(LocalServer, EveryEndedConnectionSavesAndTheNextIsServed) {
  ScriptedListener listener;
  listener.streams.push_back(std::make_unique<ScriptedStream>("a\nb\n"));
  listener.streams.back()->fail_writes = true;
  listener.streams.push_back(std::make_unique<ScriptedStream>("c\n"));
  listener.streams.back()->fail_reads = true;
  listener.streams.push_back(std::make_unique<ScriptedStream>("d\n" + std::string(max_request_line + 1, 'z')));
  listener.streams.push_back(std::make_unique<ScriptedStream>("e\nquit\n"));
  EchoService service;
  EXPECT_EQ(serve_lines(listener, service), 0);
  EXPECT_EQ(service.lines, (std::vector<std::string>{"a", "d", "e"}));
  EXPECT_EQ(service.saves, 4);  // three ended connections and quit
  EXPECT_TRUE(listener.closed);
  for (const auto& s : listener.streams) EXPECT_TRUE(s->closed);
}

// A front end over a real socket that sends requests and never reads the
// replies: once the socket holds no more, a write waits for the time-out and
// ends the connection (the record saved), and the next front end is served;
// a stop while a write waits ends the server at once.
TEST(LocalServer, AFrontEndThatNeverReadsIsLetGo) {
  struct BigReplies : LineService {
    std::string handle(std::string_view) override { return std::string(64 * 1024, 'r'); }
    void save_unsaved() override { ++saves; }
    std::atomic<int> saves{0};
  };
  for (const bool stop : {false, true}) {
    int wake[2];
    ASSERT_EQ(::pipe(wake), 0);
    auto tcp = listen_tcp("127.0.0.1", 0);
    ASSERT_TRUE(tcp) << tcp.message();
    const auto timeout = stop ? std::chrono::milliseconds(60'000) : std::chrono::milliseconds(200);
    WakeableListener listener(std::move(*tcp), wake[0], timeout);
    BigReplies service;
    std::atomic<bool> stop_asked{false};
    std::thread server([&] { serve_lines(listener, service, [&] { return stop_asked.load(); }); });
    auto silent = connect_tcp("127.0.0.1", listener.port(), std::chrono::milliseconds(5000));
    ASSERT_TRUE(silent);
    std::string requests;
    for (int i = 0; i < 2000; ++i) requests += "state\n";
    ASSERT_TRUE((*silent)->write(requests));
    const auto begun = std::chrono::steady_clock::now();
    if (stop) {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the server waits in a write by now
      stop_asked = true;
      ASSERT_EQ(::write(wake[1], "x", 1), 1);
    } else {
      // Let go after the time-out: the next front end is served.
      while (service.saves.load() == 0 && std::chrono::steady_clock::now() - begun < std::chrono::seconds(20)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      EXPECT_EQ(service.saves.load(), 1);
      auto next = connect_tcp("127.0.0.1", listener.port(), std::chrono::milliseconds(5000));
      ASSERT_TRUE(next);
      ASSERT_TRUE((*next)->write("quit\n"));
    }
    server.join();
    const auto took = std::chrono::steady_clock::now() - begun;
    EXPECT_LT(took, std::chrono::seconds(stop ? 5 : 20));
    EXPECT_GE(took, std::chrono::milliseconds(stop ? 300 : 200));
    EXPECT_EQ(service.saves.load(), stop ? 1 : 2);  // the silent connection's end, and quit
    ::close(wake[0]);
    ::close(wake[1]);
  }
}

// A front end that reads a large reply steadily but slowly, over more time
// than the write time-out: the time-out runs from the last bytes taken, so
// the reply reaches it whole.
TEST(LocalServer, ASlowButSteadyReaderGetsTheWholeReply) {
  constexpr std::size_t reply_bytes = 16 * 1024 * 1024;
  struct HugeReply : LineService {
    std::string handle(std::string_view) override { return std::string(reply_bytes, 'r'); }
    void save_unsaved() override {}
  };
  int wake[2];
  ASSERT_EQ(::pipe(wake), 0);
  auto tcp = listen_tcp("127.0.0.1", 0);
  ASSERT_TRUE(tcp) << tcp.message();
  WakeableListener listener(std::move(*tcp), wake[0], std::chrono::milliseconds(500));
  HugeReply service;
  std::thread server([&] { serve_lines(listener, service); });
  auto reader = connect_tcp("127.0.0.1", listener.port(), std::chrono::milliseconds(5000));
  ASSERT_TRUE(reader);
  ASSERT_TRUE((*reader)->write("big\n"));
  const auto begun = std::chrono::steady_clock::now();
  std::vector<char> chunk(256 * 1024);
  std::size_t got = 0;
  while (got < reply_bytes + 1) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // at most 12.8 MB a second
    const auto n = (*reader)->read(chunk.data(), chunk.size());
    if (!n || *n == 0) break;
    got += *n;
  }
  EXPECT_EQ(got, reply_bytes + 1);
  EXPECT_GT(std::chrono::steady_clock::now() - begun, std::chrono::milliseconds(500));
  (*reader)->close();
  auto next = connect_tcp("127.0.0.1", listener.port(), std::chrono::milliseconds(5000));
  ASSERT_TRUE(next);
  ASSERT_TRUE((*next)->write("quit\n"));
  server.join();
  ::close(wake[0]);
  ::close(wake[1]);
}

}  // namespace
}  // namespace velmora
