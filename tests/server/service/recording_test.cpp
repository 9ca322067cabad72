#include "server/service/recording.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <fcntl.h>
#include <functional>
#include <filesystem>
#include <stdlib.h>
#include <sys/stat.h>
#include <thread>
#include <time.h>

#include "core/replay/replay.h"
#include "core/world/state_hash.h"
#include "server/service/local_server.h"
#include "tests/support/service.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

// A real disk in a folder of its own, whose writes or renames can be made to fail.
class TestDisk : public RealDisk {
 public:
  TestDisk() {
    char name[] = "/tmp/velmora-recording-XXXXXX";
    if (::mkdtemp(name) == nullptr) panic("cannot make a temporary folder");
    folder = name;
  }
  ~TestDisk() override {
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  }
  Result<NewName> write_new_file(const std::string& path, std::string_view content) override {
    if (fail_write) return error("No space left on device");
    return RealDisk::write_new_file(path, content);
  }
  Result<NewName> write_new_locked_file(const std::string& path, std::string_view content, FileLock& lock) override {
    if (fail_write) return error("No space left on device");
    return RealDisk::write_new_locked_file(path, content, lock);
  }
  Result<NewName> move_to_new_name(const std::string& from, const std::string& to) override {
    if (fail_move) return error("Input/output error");
    if (lose_temporary) (void)remove_file(from);
    return RealDisk::move_to_new_name(from, to);
  }

  std::string at(const std::string& name) const { return join_path(folder, name); }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
  void put(const std::string& name, const std::string& text, std::int64_t mtime) {
    ASSERT_EQ(RealDisk::write_new_file(at(name), text).value(), NewName::made) << name;
    const timespec times[2] = {{mtime, 0}, {mtime, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, at(name).c_str(), times, 0), 0);
  }
  std::string text(const std::string& name) { return read_file(at(name), max_replay_file_bytes).value(); }

  std::string folder;
  bool fail_write = false;
  bool fail_move = false;
  bool lose_temporary = false;  // as a clean-up elsewhere once did
};

// A service state saving into the disk's folder (or `sub` below it) at a fixed time.
struct Recorder {
  explicit Recorder(bool with_folder = true, const std::string& sub = "")
      : state(new_server_state(with_folder ? std::optional(sub.empty() ? disk.folder : disk.at(sub)) : std::nullopt,
                               disk, clock)) {
    clock.set_wall_seconds(1'700'000'000);
    state.log_error = [this](std::string_view line) { logged.emplace_back(line); };
  }
  // A fresh two-player game of the first stage with a record.
  void start(std::uint64_t seed) {
    state.campaign = new_campaign_state(0, new_party({default_class(), default_class()}));
    begin_node_stage(state, seed);
  }
  Result<std::string> save() { return save_replay_file(state); }
  TestDisk disk;
  FakeClock clock;
  ServerState state;
  std::vector<std::string> logged;
};

TEST(StepTick, RecordsTheWordsAndRunsTheTick) {
  Recorder r(false);
  EXPECT_FALSE(step_tick(r.state, {}));  // no game
  r.start(5);
  step_tick(r.state, std::array<Buttons, 1>{16});
  EXPECT_EQ(r.state.record->commands, (std::vector<Command>{TicksCommand{{16, 0, 0, 0}, 1}}));
  EXPECT_EQ(r.state.game->tick, 1u);
  EXPECT_TRUE(r.state.record.unsaved());

  // Without a record the game still runs, and nothing is unsaved.
  r.start(5);
  r.state.record.drop();
  step_tick(r.state, {});
  EXPECT_EQ(r.state.game->tick, 1u);
  EXPECT_FALSE(r.state.record.unsaved());
}

TEST(StepTick, AWipedStageIsSavedOnceAndThenStands) {
  Recorder r;
  r.start(12);
  step_tick(r.state, {});
  for (Actor& a : r.state.game->actors) {
    if (a.team == 0) a.state = ActorState::ko;
  }
  EXPECT_EQ(step_tick(r.state, {}), r.disk.at("replay-1700000000-s12.txt"));
  EXPECT_EQ(r.state.game->over, GameStatus::wiped);
  EXPECT_FALSE(r.state.record.unsaved());
  EXPECT_EQ(r.state.record->end, (ReplayEnd{2, state_hash(*r.state.game)}));
  const World ended = *r.state.game;
  const std::size_t commands = r.state.record->commands.size();
  EXPECT_FALSE(step_tick(r.state, {}));
  EXPECT_EQ(*r.state.game, ended);
  EXPECT_EQ(r.state.record->commands.size(), commands);
  EXPECT_EQ(r.disk.names(), std::vector<std::string>{"replay-1700000000-s12.txt"});
  // Only a cleared stage marks the campaign's node.
  EXPECT_EQ(r.state.campaign->cleared, std::vector<std::uint8_t>(r.state.campaign->cleared.size(), 0));
}

// A record brought to one of its bounds: the tick that reaches it is
// recorded and the record saves and reads back (and "watch" takes it); the
// next tick saves it and begins the stage anew from the start, with the
// party as it stands and the same seed, in a new record.
TEST(StepTick, ARecordAtItsBoundIsSavedAndItsStageBegunAnew) {
  struct Case {
    const char* bound;
    std::function<void(ReplayRecord&)> fill;
  };
  const Case cases[] = {
      {"ticks", [](ReplayRecord& r) { r.commands = {TicksCommand{{}, static_cast<std::uint32_t>(max_replay_ticks - 1)}}; }},
      {"commands", [](ReplayRecord& r) { r.commands.assign(max_replay_commands - 1, LeaveCommand{3}); }},
  };
  for (const Case& c : cases) {
    Recorder r;
    r.start(4);
    r.state.game->actors[0].silver = 77;
    ReplayRecord filled = *r.state.record;
    c.fill(filled);
    r.state.record.begin(std::move(filled));
    EXPECT_EQ(step_tick(r.state, std::array<Buttons, 1>{16}), std::nullopt) << c.bound;
    const std::string path = r.save().value();
    const std::string text = r.disk.text(fs::path(path).filename());
    EXPECT_LE(text.size(), max_replay_file_bytes);
    const auto read = read_replay(text);
    ASSERT_TRUE(read.ok()) << c.bound << ": " << read.message();
    EXPECT_EQ(*read, *r.state.record) << c.bound;
    Recorder watcher(false);
    EXPECT_NE(handle_request(watcher.state, "watch " + path).find("\"message\":\"watching\""), std::string::npos);

    const std::uint64_t counter = r.state.stage_counter;
    EXPECT_EQ(step_tick(r.state, std::array<Buttons, 1>{16}), path) << c.bound;
    EXPECT_EQ(r.state.stage_counter, counter + 1);
    EXPECT_EQ(r.state.game->tick, 1u);
    EXPECT_EQ(r.state.record->commands, (std::vector<Command>{TicksCommand{{16, 0, 0, 0}, 1}})) << c.bound;
    EXPECT_EQ(r.state.record->seed, 4u);
    EXPECT_EQ(r.state.record->party.at(0).silver, 77);
    EXPECT_EQ(r.state.campaign->party.at(0).silver, 77);
    EXPECT_EQ(r.state.record.ticks(), 1u);
    EXPECT_EQ(r.disk.text(fs::path(path).filename()), text);  // the full record stays as saved
  }
}

// Files of the temporary pattern that no save holds are what a save that
// died left, whatever their dates; one that a save holds now (another
// server's), and other names, are not touched.
TEST(SaveReplayFile, LeftoversOfADeadSaveAreRemoved) {
  TestDisk disk;
  disk.put(".writing-1000-s1-0.part", "complete", 1000);
  disk.put(".writing-1000-s1-1.part", "", 1000);
  disk.put(".writing-9000000000-s1-0.part", "from a clock set back", 9'000'000'000);
  FileLock held;
  ASSERT_EQ(disk.write_new_locked_file(disk.at(".writing-1000-s2-0.part"), "being written", held).value(),
            NewName::made);
  disk.put("replay-1000-s1.txt", "kept", 1000);
  disk.put(".writing-notes", "mine", 1000);
  remove_stale_partial_files(disk, disk.folder);
  EXPECT_EQ(disk.names(), (std::vector<std::string>{".writing-1000-s2-0.part", ".writing-notes", "replay-1000-s1.txt"}));
  held.release();
  remove_stale_partial_files(disk, disk.folder);
  EXPECT_EQ(disk.names(), (std::vector<std::string>{".writing-notes", "replay-1000-s1.txt"}));
}

TEST(SaveReplayFile, RefusalsInOrder) {
  Recorder none(false);
  EXPECT_EQ(none.save().message(), "nothing recorded");
  none.start(1);
  EXPECT_EQ(none.save().message(), "this server has no replay folder (start it with --replays DIR)");

  Recorder blocked(true, "plain/replays");
  blocked.disk.put("plain", "x", 1000);
  blocked.start(1);
  step_tick(blocked.state, {});
  EXPECT_EQ(blocked.save().message(), "cannot create " + blocked.disk.at("plain/replays") + ": Not a directory");
  EXPECT_TRUE(blocked.state.record.unsaved());  // a later save tries again
  EXPECT_TRUE(blocked.state.record->end);
  // A save that could not be written is logged; a save with nothing to do is not.
  EXPECT_TRUE(none.logged.empty());
  EXPECT_EQ(blocked.logged,
            std::vector<std::string>{"cannot create " + blocked.disk.at("plain/replays") + ": Not a directory"});
}

// One record has one file: a save with nothing new writes nothing and names
// that file, a later save goes over it. Other records take the first free
// name of their second, stepping around leftovers and never replacing a
// file of another.
TEST(SaveReplayFile, WritesEachRecordUnderAFreeNameAndThenOverIt) {
  Recorder r(true, "deep//er/");  // missing parents are made; doubled slashes do no harm
  const std::string first = r.disk.at("deep//er/replay-1700000000-s3.txt");
  r.start(3);
  step_tick(r.state, std::array<Buttons, 2>{2, 2});
  EXPECT_EQ(r.save().value(), first);
  EXPECT_EQ(read_replay(r.disk.text("deep/er/replay-1700000000-s3.txt")).value(), *r.state.record);
  EXPECT_FALSE(r.state.record.unsaved());
  EXPECT_EQ(save_replay_if_unsaved(r.state), std::nullopt);
  r.disk.fail_write = true;  // nothing is written: no write can fail
  for (int i = 0; i < 30; ++i) EXPECT_EQ(r.save().value(), first);
  r.disk.fail_write = false;
  r.clock.advance(std::chrono::seconds(1));
  step_tick(r.state, std::array<Buttons, 2>{2, 2});
  EXPECT_EQ(r.save().value(), first);
  EXPECT_EQ(read_replay(r.disk.text("deep/er/replay-1700000000-s3.txt")).value(), *r.state.record);
  EXPECT_EQ(r.disk.names(), std::vector<std::string>{"deep"});

  r.disk.put("deep/er/.writing-1700000001-s3-0.part", "left by a crash", 1000);
  r.start(3);
  EXPECT_EQ(r.save().value(), r.disk.at("deep//er/replay-1700000001-s3.txt"));
  r.disk.put("deep/er/replay-1700000001-s3-1.txt", "theirs", 1000);
  r.start(3);
  EXPECT_EQ(r.save().value(), r.disk.at("deep//er/replay-1700000001-s3-2.txt"));
  EXPECT_EQ(r.disk.text("deep/er/replay-1700000001-s3-1.txt"), "theirs");
  EXPECT_EQ(r.disk.read_file(r.disk.at("deep/er/replay-1700000001-s3.txt"), 10).message(), "file too large");
}

// A save that fails names the file whose write failed: the temporary file
// when the text could not be written or went missing before it was named,
// the replay name when it could not be given.
TEST(SaveReplayFile, AFailureLeavesNoFileBehind) {
  Recorder r;
  r.start(8);
  step_tick(r.state, {});
  const std::string path = r.disk.at("replay-1700000000-s8.txt");
  const std::string part = r.disk.at(".writing-1700000000-s8-0.part");
  r.disk.fail_write = true;
  EXPECT_EQ(r.save().message(), "cannot write " + part + ": No space left on device");
  EXPECT_TRUE(r.disk.names().empty());
  r.disk.fail_write = false;
  r.disk.fail_move = true;
  EXPECT_EQ(r.save().message(), "cannot write " + path + ": Input/output error");
  EXPECT_TRUE(r.disk.names().empty());
  EXPECT_TRUE(r.state.record.unsaved());
  r.disk.fail_move = false;
  r.disk.lose_temporary = true;
  EXPECT_EQ(r.save().message(), "cannot write " + part + ": No such file or directory");
  EXPECT_TRUE(r.disk.names().empty());
  r.disk.lose_temporary = false;
  EXPECT_EQ(save_replay_if_unsaved(r.state), path);
  EXPECT_EQ(r.disk.names(), std::vector<std::string>{"replay-1700000000-s8.txt"});
  EXPECT_EQ(r.logged, (std::vector<std::string>{"cannot write " + part + ": No space left on device",
                                                "cannot write " + path + ": Input/output error",
                                                "cannot write " + part + ": No such file or directory"}));
}

// 35 older replay files, and things that only look like replay files.
void fill_folder(TestDisk& disk, std::int64_t first_mtime) {
  for (int i = 0; i < 35; ++i) disk.put("replay-" + std::to_string(1000 + i) + "-s1.txt", "old", first_mtime + i);
  disk.put("notes.txt", "mine", 1);
  disk.put("replay-notes.md", "mine", 1);
  fs::create_directory(disk.at("replay-folder.txt"));
  fs::create_symlink(disk.at("notes.txt"), disk.at("replay-link.txt"));
}

std::vector<std::string> replay_names(TestDisk& disk) {
  const auto files = list_replay_files(disk, disk.folder);
  std::vector<std::string> out;
  if (files) {
    for (const ReplayFile& f : *files) out.push_back(fs::path(f.path).filename());
  }
  return out;
}

// 35 older replay files (or, from the future, newer ones, so that the new
// file looks oldest): 35 + 1 - 30 = 6 go, oldest first, never the new one.
TEST(Pruning, KeepsTheThirtyNewestAndTouchesNothingElse) {
  for (const std::int64_t first_mtime : {1'000'000LL, 4'000'000'000LL}) {
    Recorder r;
    fill_folder(r.disk, first_mtime);
    r.start(9);
    const std::string path = r.save().value();
    auto kept = replay_names(r.disk);
    ASSERT_EQ(kept.size(), replays_kept);
    std::erase(kept, fs::path(path).filename());
    EXPECT_EQ(kept.front(), "replay-1006-s1.txt");
    EXPECT_EQ(r.disk.text("notes.txt"), "mine");
    EXPECT_TRUE(fs::exists(r.disk.at("replay-notes.md")));
    EXPECT_TRUE(fs::is_directory(r.disk.at("replay-folder.txt")));
    EXPECT_TRUE(fs::is_symlink(r.disk.at("replay-link.txt")));
  }
}

// A folder whose lock another program holds and never lets go (stopped in
// the middle of its pruning): the save is written all the same and answered
// within seconds; only its pruning waits for a later save.
TEST(Pruning, AFolderHeldLockedElsewhereDelaysOnlyThePruning) {
  Recorder r;
  fill_folder(r.disk, 1'000'000);
  FileLock held;
  ASSERT_TRUE(RealDisk().lock_folder(r.disk.folder, held));
  r.start(9);
  const auto began = std::chrono::steady_clock::now();
  const std::string path = r.save().value();
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(30));
  EXPECT_EQ(replay_names(r.disk).size(), 36u);
  held.release();
  step_tick(r.state, {});
  EXPECT_EQ(r.save().value(), path);
  EXPECT_EQ(replay_names(r.disk).size(), replays_kept);
}

std::int64_t real_now() { return static_cast<std::int64_t>(::time(nullptr)); }

// 29 replay files dated a day ahead (a clock set back): this run's stages
// survive the saves after them. A file another live server holds as its
// record's is never pruned, however old; once that server moved on, it is.
TEST(Pruning, SparesThisRunsStagesAndTheRecordsOfLiveServers) {
  Recorder r;
  r.clock.set_wall_seconds(static_cast<std::uint64_t>(real_now()));
  for (int i = 0; i < 29; ++i) r.disk.put("replay-" + std::to_string(9000 + i) + "-s1.txt", "ahead", real_now() + 86'400);
  std::vector<std::string> ours;
  for (std::uint64_t seed = 1; seed <= 3; ++seed) {
    r.start(seed);
    step_tick(r.state, {});
    ours.push_back(r.save().value());
  }
  EXPECT_EQ(replay_names(r.disk).size(), replays_kept);
  for (const std::string& path : ours) EXPECT_TRUE(fs::exists(path)) << path;

  Recorder mine;
  Recorder other;
  other.state.replay_folder = mine.disk.folder;
  other.state.disk = &mine.disk;
  fill_folder(mine.disk, 1'000'000);
  other.start(50);
  step_tick(other.state, {});
  const std::string theirs = other.save().value();
  const timespec long_ago[2] = {{1, 0}, {1, 0}};  // the oldest there
  ASSERT_EQ(::utimensat(AT_FDCWD, theirs.c_str(), long_ago, 0), 0);
  for (std::uint64_t seed : {9, 10}) {
    if (seed == 10) other.start(51);
    mine.start(seed);
    step_tick(mine.state, {});
    mine.save().value();
    EXPECT_EQ(fs::exists(theirs), seed == 9) << seed;
    EXPECT_EQ(replay_names(mine.disk).size(), replays_kept);
  }
}

// Two servers on one folder: one saves a growing record again and again
// while the other starts (removing what dead saves left), plays, saves and
// stops, 100 times. No save fails, and every file left verifies.
TEST(Pruning, ServersSharingAFolderNeverRemoveEachOthersFiles) {
  TestDisk shared;
  std::atomic<bool> done{false};
  std::vector<std::string> failures;
  std::thread second([&] {
    RealDisk disk;
    for (int i = 0; i < 100; ++i) {
      remove_stale_partial_files(disk, shared.folder);
      testing::Service theirs(shared.folder);
      theirs.state.log_error = [&](std::string_view line) { failures.emplace_back(line); };
      theirs.ask("new " + std::to_string(100 + i) + " 1");
      theirs.ask("run 5 2");
      (void)save_replay_if_unsaved(theirs.state);
    }
    done = true;
  });
  testing::Service mine(shared.folder);
  mine.ask("new 7 2");
  for (int i = 0; i < 3000; ++i) handle_request(mine.state, i % 2 == 0 ? "leave 1" : "join 1");
  std::vector<std::string> my_failures;
  for (int saves = 0; !done || saves < 10; ++saves) {
    handle_request(mine.state, saves % 2 == 0 ? "leave 1" : "join 1");
    if (auto saved = save_replay_file(mine.state); !saved) my_failures.push_back(saved.message());
  }
  second.join();
  EXPECT_EQ(my_failures, std::vector<std::string>{});
  EXPECT_EQ(failures, std::vector<std::string>{});
  const auto files = list_replay_files(shared, shared.folder).value();
  EXPECT_EQ(files.size(), replays_kept);
  bool holds_mine = false;
  for (const ReplayFile& f : files) {
    EXPECT_TRUE(testing::Service().watch_verified(f.path)) << f.path;
    holds_mine = holds_mine || f.path == *mine.state.record.file();
  }
  EXPECT_TRUE(holds_mine);
}

TEST(Pruning, ListsReplayFilesOldestFirstTiesByPath) {
  TestDisk disk;
  for (const char* name : {"replay-a.txt", "replay-b.txt", "replay-c.txt", "replay-d.txt", "replay-e.txt"}) {
    disk.put(name, "", 20);
  }
  disk.put("replay-z.txt", "", 10);
  disk.put("replay.txt", "", 1);
  disk.put("replay-x.txt.bak", "", 1);
  EXPECT_EQ(replay_names(disk), (std::vector<std::string>{"replay-z.txt", "replay-a.txt", "replay-b.txt",
                                                          "replay-c.txt", "replay-d.txt", "replay-e.txt"}));
  EXPECT_FALSE(list_replay_files(disk, disk.at("missing")));
}

// Connections of scripted input whose replies go nowhere.
class ScriptListener : public Listener {
  struct Script : Stream {
    std::string input;
    std::size_t at = 0;
    Result<std::size_t> read(char* buffer, std::size_t size) override {
      const std::size_t n = input.copy(buffer, size, at);
      at += n;
      return n;
    }
    Status write(std::string_view) override { return done(); }
    void close() override {}
  };

 public:
  Result<std::unique_ptr<Stream>> accept() override {
    if (inputs.empty()) panic("a test connection script did not end with quit");
    auto stream = std::make_unique<Script>();
    stream->input = inputs.front();
    inputs.pop_front();
    return std::unique_ptr<Stream>(std::move(stream));
  }
  std::uint16_t port() const override { return 1; }
  void close() override {}
  std::deque<std::string> inputs;
};

TEST(LocalService, SavesWhenAConnectionEndsMidStageAndOnQuit) {
  Recorder r;
  RequestService service(r.state);
  ScriptListener listener;
  listener.inputs = {"new 5 1\ntick 2\ntick 2\n", "hash\ntick 2\nquit\n"};
  EXPECT_EQ(serve_lines(listener, service), 0);
  // The game lived on into the second connection, whose end saved the same
  // record over the file of the first.
  EXPECT_EQ(r.disk.names(), (std::vector<std::string>{"replay-1700000000-s5.txt"}));
  EXPECT_NE(r.disk.text("replay-1700000000-s5.txt").find("ticks 3 2 0 0 0\nend 3 "), std::string::npos);

  // Thirty one-command connections keep one file of their stage: the replay
  // of the stage before is not pushed out of the folder.
  Recorder many;
  RequestService other(many.state);
  listener.inputs = {"new 6 1\nrun 30 2\nnew 7 1\n"};
  for (int i = 0; i < 30; ++i) listener.inputs.push_back("tick 2\n");
  listener.inputs.push_back("quit\n");
  EXPECT_EQ(serve_lines(listener, other), 0);
  EXPECT_EQ(many.disk.names(), (std::vector<std::string>{"replay-1700000000-s6.txt", "replay-1700000000-s7.txt"}));
  EXPECT_NE(many.disk.text("replay-1700000000-s7.txt").find("ticks 30 2 0 0 0\nend 30 "), std::string::npos);
}

// A replay folder that cannot be made, even by root (its parent is a file):
// every save the server tries is logged with the path and the reason, and
// the game goes on across connections as before.
TEST(LocalService, AFailedSaveIsLoggedAndTheGameGoesOn) {
  Recorder r(true, "plain/replays");
  r.disk.put("plain", "x", 1000);
  RequestService service(r.state);
  ScriptListener listener;
  listener.inputs = {"new 5 1\ntick 2\n", "tick 2\nsave_replay\nquit\n"};
  EXPECT_EQ(serve_lines(listener, service), 0);
  const std::string failure = "cannot create " + r.disk.at("plain/replays") + ": Not a directory";
  // The end of the first connection, the request and "quit".
  EXPECT_EQ(r.logged, std::vector<std::string>(3, failure));
  EXPECT_EQ(r.state.game->tick, 2u);
  EXPECT_TRUE(r.state.record.unsaved());
}

// A record's file deleted meanwhile (by hand, by a pruning elsewhere): a
// save with nothing new, and "quit" or the end of a connection, write it
// again instead of naming a file that is not there.
TEST(SaveReplayFile, AFileGoneMeanwhileIsWrittenAgain) {
  Recorder r;
  RequestService service(r.state);
  handle_request(r.state, "new 5 1");
  handle_request(r.state, "tick 2");
  const std::string path = r.save().value();
  const std::string text = r.disk.text(fs::path(path).filename());
  ScriptListener listener;
  // "save_replay", "quit", and a connection that ends.
  for (const auto& inputs : std::vector<std::deque<std::string>>{{}, {"quit\n"}, {"hash\n", "quit\n"}}) {
    fs::remove(path);
    listener.inputs = inputs;
    if (inputs.empty()) {
      EXPECT_NE(handle_request(r.state, "save_replay").find("\"message\":\"replay saved\""), std::string::npos);
    } else {
      EXPECT_EQ(serve_lines(listener, service), 0);
    }
    EXPECT_EQ(r.disk.text(fs::path(path).filename()), text) << inputs.size();
  }
  EXPECT_EQ(save_replay_if_unsaved(r.state), std::nullopt);  // there, and nothing new
}

// A party command on a record at its command bound: one that the game
// refuses changes nothing (no file, the stage not begun anew); one that it
// takes saves the record, begins the stage anew and says so as a tick does.
TEST(SaveReplayFile, APartyCommandAtTheBoundIsCheckedBeforeTheStageBeginsAnew) {
  Recorder r;
  r.start(4);
  for (int i = 0; i < 300; ++i) step_tick(r.state, std::array<Buttons, 1>{2});
  ReplayRecord full = *r.state.record;
  full.commands.resize(max_replay_commands, LeaveCommand{3});
  r.state.record.begin(std::move(full));
  const std::uint64_t counter = r.state.stage_counter;
  EXPECT_EQ(handle_request(r.state, "leave 3"), "{\"ok\":false,\"message\":\"nobody plays that slot\"}");
  EXPECT_EQ(r.state.stage_counter, counter);
  EXPECT_EQ(r.state.record->commands.size(), max_replay_commands);
  EXPECT_TRUE(r.disk.names().empty());

  testing::Service joined;
  joined.state = std::move(r.state);
  const JsonValue reply = joined.ask("join 2");
  EXPECT_EQ(*reply.get("message")->as_str(), record_full_message);
  ASSERT_NE(reply.get("replay_saved"), nullptr);
  EXPECT_EQ(*reply.get("replay_saved")->as_str(), r.disk.at("replay-1700000000-s4.txt"));
  EXPECT_EQ(joined.state.stage_counter, counter + 1);
  EXPECT_EQ(joined.state.record->commands.size(), 1u);
}

// A record at its bound that cannot be saved (no replay folder, a full
// disk): the stage is begun anew as ever, but neither a tick's reply nor a
// party command's says it was saved or names a file.
TEST(SaveReplayFile, ARecordAtItsBoundThatCannotBeSavedIsNotSaidSaved) {
  for (const bool with_folder : {false, true}) {
    for (const char* request : {"tick", "join 2"}) {
      Recorder r(with_folder);
      r.disk.fail_write = true;
      r.start(4);
      ReplayRecord full = *r.state.record;
      full.commands.resize(max_replay_commands, LeaveCommand{3});
      r.state.record.begin(std::move(full));
      const std::string reply = handle_request(r.state, request);
      const std::string said = "\"message\":\"" + std::string(record_full_unsaved_message) + "\"";
      EXPECT_NE(reply.find(said), std::string::npos) << request << ": " << reply.substr(0, 200);
      EXPECT_EQ(reply.find("replay_saved"), std::string::npos) << request;
      EXPECT_EQ(r.state.record->commands.size(), 1u) << request;
      EXPECT_TRUE(r.disk.names().empty()) << request;
      EXPECT_EQ(r.logged.size(), with_folder ? 1u : 0u) << request;
    }
  }
}

}  // namespace
}  // namespace velmora
