/*
 * Tests the Agones sidecar reporter: how the SDK port variable becomes a base address, how
 * GameServer annotations become the opening line, how the GameServer record is read as allocated
 * or not, how text is cut and escaped for the log, and how start, health pings, posts and polls
 * report failures. The tests that use HTTP talk to a SidecarStandIn scripted per path with fail or
 * hold. Health pings log from their own thread, so log lines are gathered through a locked Lines
 * sink.
 */
#include "server/online/agones.h"

#include <gtest/gtest.h>

#include <mutex>

#include "tests/support/http_peers.h"
#include "web/peer_text.h"

namespace velmora {
namespace {

using testing::SidecarStandIn;

// Log lines gathered from any thread.
struct Lines {
  // Guards lines, because the sink can run on the health thread while the test reads with taken().
  std::mutex mutex;
  std::vector<std::string> lines;
  LogLine sink() {
    return [this](std::string_view line) {
      std::lock_guard lock(mutex);
      lines.emplace_back(line);
    };
  }
  // Returns a copy made under the lock, so the test can check it while pings still append.
  std::vector<std::string> taken() {
    std::lock_guard lock(mutex);
    return lines;
  }
};

// AGONES_SDK_HTTP_PORT read as the reporter's variables are: trimmed, blank
// as unset; anything else that is not a port ends the start, quoted.
TEST(Agones, BaseAddress) {
  const std::string refusal = "AGONES_SDK_HTTP_PORT is not a port from 1 to 65535: \"";
  // Each pair maps the variable's text (null for unset) to the expected port or refusal. An
  // invalid byte is quoted as U+FFFD (ef bf bd) and an escape byte as \x1b, so a refusal stays one
  // printable line.
  const std::pair<const char*, std::string> cases[] = {
      {nullptr, "9358"}, {"", "9358"}, {" \t", "9358"}, {"9400", "9400"}, {"+9400", "9400"},
      {"65535", "65535"}, {" 9400", "9400"}, {"9411\n", "9411"}, {"x", refusal + "x\""},
      {"65536", refusal + "65536\""}, {"70000", refusal + "70000\""}, {"-1", refusal + "-1\""},
      {"0", refusal + "0\""}, {"94 11", refusal + "94 11\""}, {"9411\xff", refusal + "9411\xef\xbf\xbd\""},
      {"1\x1b[2J", refusal + "1\\x1b[2J\""},
  };
  for (const auto& [variable, expected] : cases) {
    const auto base = agones_base_address(variable);
    // With a value, the whole address is compared; without one, the message. The streamed text
    // names the failing case.
    EXPECT_EQ(base ? *base : base.message(), base ? "http://127.0.0.1:" + expected : expected)
        << (variable ? variable : "unset");
  }
  // 100,000 digits check that the refusal quotes only peer_text_characters of them and marks the
  // cut with "...".
  const std::string digits(100'000, '7');
  const auto long_one = agones_base_address(digits.c_str());
  ASSERT_FALSE(long_one);
  EXPECT_EQ(long_one.message(), refusal + std::string(peer_text_characters, '7') + "...\"");
}

// The annotations make the opening line; a value that cannot go into a
// request line refuses the game with one line that names it.
TEST(Agones, OpeningLine) {
  // The seed falls back to 1 when unreadable or one past 18446744073709551615. Empty class entries
  // are dropped and the count follows the names kept, or 1 with none. Annotations of other keys
  // are ignored, newlines included.
  const std::pair<AgonesAnnotations, std::string> cases[] = {
      {{}, "new 1 1"},
      {{{"velmora/seed", "x"}}, "new 1 1"},
      {{{"velmora/seed", "+42"}, {"velmora/classes", ",fighter,,wizard,"}}, "new 42 2 fighter wizard"},
      {{{"velmora/seed", "18446744073709551615"}, {"velmora/campaign", "north"}}, "new 18446744073709551615 1 campaign=north"},
      {{{"velmora/seed", "18446744073709551616"}, {"velmora/classes", ""}, {"velmora/campaign", ""}}, "new 1 1 campaign="},
      {{{"velmora/classes", ",cleric,"}}, "new 1 1 cleric"},
      {{{"velmora/campaign", std::string(200, 'c')}, {"other", "a\nb c"}}, "new 1 1 campaign=" + std::string(200, 'c')},
      {{{"velmora/classes", "fighter\nquit"}},
       "the annotation velmora/classes holds a control character: \"fighter\\nquit\""},
      {{{"velmora/campaign", "main x=1"}}, "the annotation velmora/campaign holds white space: \"main x=1\""},
      {{{"velmora/classes", "thief, wizard"}}, "the annotation velmora/classes holds white space: \"thief, wizard\""},
      {{{"velmora/campaign", "main\xc2\xa0x"}}, "the annotation velmora/campaign holds white space: \"main\xc2\xa0x\""},
      {{{"velmora/seed", "4\r"}}, "the annotation velmora/seed holds a control character: \"4\\r\""},
      {{{"velmora/campaign", "m\xc2\x85"}}, "the annotation velmora/campaign holds a control character: \"m\\u{85}\""},
      {{{"velmora/campaign", std::string(900'000, 'm')}},
       "the annotation velmora/campaign is longer than 200 characters: \"" + std::string(200, 'm') + "...\""},
  };
  for (const auto& [annotations, expected] : cases) {
    const auto line = opening_line_from_annotations(annotations);
    EXPECT_EQ(line ? *line : line.message(), expected);
  }
}

TEST(Agones, ReadingTheGameServerRecord) {
  // A duplicate key keeps its first value ("7"), and the non-string "n" is dropped.
  const std::string allocated =
      R"({"object_meta":{"annotations":{"velmora/seed":"7","velmora/seed":"8","n":3}},"status":{"state":"Allocated"}})";
  // Trailing white space after the record is accepted; other trailing text (next list) is not.
  const auto read = read_allocation(HttpReply{200, allocated + " \n"});
  ASSERT_TRUE(read);
  EXPECT_EQ(*read, (AgonesAnnotations{{"velmora/seed", "7"}}));
  EXPECT_EQ(read_allocation(HttpReply{200, R"({"status":{"state":"Allocated"}})"}), AgonesAnnotations{});
  // Each reply is "not allocated": a status other than 200, trailing text, a non-object, a state
  // other than Allocated, a status that is not an object, or a state outside status.
  const HttpReply not_yet[] = {
      {201, allocated},
      {200, allocated + " x"},
      {200, "[]"},
      {200, "not json"},
      {200, R"({"status":{"state":"Ready"}})"},
      {200, R"({"status":"Allocated"})"},
      {200, R"({"state":"Allocated"})"},
  };
  for (const HttpReply& reply : not_yet) EXPECT_FALSE(read_allocation(reply)) << reply.body;
}

TEST(Agones, LogExcerpt) {
  EXPECT_EQ(log_excerpt("  fine\n"), "fine");
  EXPECT_EQ(log_excerpt("a\nb\tc\x1b[31m\x7f\xc2\x85\xff"), "a\\nb\\tc\\x1b[31m\\x7f\\u{85}\xef\xbf\xbd");
  // The cut counts input characters, not escaped output. 100 'x' plus 100 of the 150 bytes are
  // kept, each as four characters, then "...".
  const std::string cut = log_excerpt(std::string(100, 'x') + std::string(150, '\x01'));
  EXPECT_EQ(cut, std::string(100, 'x') + [] {
    std::string s;
    for (int i = 0; i < 100; ++i) s += "\\x01";
    return s;
  }() + "...");
}

TEST(Agones, FailuresAreMessages) {
  SidecarStandIn sidecar;
  // The padded body comes back trimmed in the message.
  sidecar.fail("/ready", 500, "  {\"error\":\"not now\"}\n");
  sidecar.fail("/health", 204, "");
  Lines log;
  AgonesHealth health;
  // The start posts /ready first, and its failure ends the start with the status and the excerpt.
  auto opening = agones_start(health, sidecar.base(), log.sink());
  EXPECT_EQ(opening.message(), "agones: /ready answered 500: {\"error\":\"not now\"}");
  // The pings go on after a failure, each one logged.
  health.stop();
  health.start(sidecar.base(), log.sink(), std::chrono::milliseconds(50));
  std::this_thread::sleep_for(std::chrono::milliseconds(180));
  health.stop();
  const auto lines = log.taken();
  ASSERT_GE(lines.size(), 3u);
  for (const auto& line : lines) EXPECT_EQ(line, "agones health: /health answered 204: ");

  // A sidecar that is not there: the post fails with the transport's message,
  // and the poll is simply not allocated.
  std::uint16_t port;
  {
    // Port 0 yields a free port. The listener closes at the end of the block, so later calls meet
    // a refused connection.
    auto probe = listen_tcp("127.0.0.1", 0);
    ASSERT_TRUE(probe);
    port = (*probe)->port();
  }
  const std::string gone = "http://127.0.0.1:" + std::to_string(port);
  EXPECT_EQ(agones_post(gone, "/shutdown").message(), "cannot reach 127.0.0.1:" + std::to_string(port) + ": Connection refused");
  EXPECT_FALSE(poll_gameserver(gone));
  EXPECT_FALSE(wait_for_allocation(gone, [] { return true; }));
}

// A call the sidecar does not answer in time, and a record it cannot give,
// are named; the unreadable record is logged once a log interval while the
// polls go on.
TEST(Agones, TimeOutsAndUnreadableRecordsNameTheCall) {
  SidecarStandIn sidecar;
  // Held 2.6 s, past the 2 s timeout, so the post must time out and name the path.
  sidecar.hold("/shutdown", std::chrono::milliseconds(2600));
  EXPECT_EQ(agones_post(sidecar.base(), "/shutdown").message(), "/shutdown: timed out after 2 s");

  const std::pair<std::uint16_t, std::string> answers[] = {
      {200, "garbage\n"}, {200, "{\"status\":{}} x"}, {503, "busy\r\n"}};
  const std::string lines[] = {"agones: /gameserver: not a GameServer record: \"garbage\\n\"",
                               "agones: /gameserver: not a GameServer record: \"{\"status\":{}} x\"",
                               "agones: /gameserver answered 503: busy"};
  for (std::size_t i = 0; i < 3; ++i) {
    sidecar.fail("/gameserver", answers[i].first, answers[i].second);
    Lines log;
    const auto start = std::chrono::steady_clock::now();
    // Polling stops one second after start.
    const auto stop = [&] { return std::chrono::steady_clock::now() - start > std::chrono::milliseconds(1000); };
    EXPECT_FALSE(wait_for_allocation(sidecar.base(), stop, log.sink(),
                                     {std::chrono::milliseconds(20), std::chrono::milliseconds(400)}));
    const auto logged = log.taken();
    // Some 30 polls in the second, each unreadable: a line at 0, 400 and 800 ms at most.
    ASSERT_GE(logged.size(), 1u);
    EXPECT_LE(logged.size(), 3u);
    for (const auto& line : logged) EXPECT_EQ(line, lines[i]);
  }
}

}  // namespace
}  // namespace velmora
