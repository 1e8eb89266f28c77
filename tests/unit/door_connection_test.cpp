// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
// The terminal session and the door's connection over a link and a clock
// of the test's own: what goes out, what comes in, the time rules and
// every ending, without a caller or a minute's wait; the answer gate that
// paces both shows' frames, and the key wait of both text consoles.
#include <errno.h>
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <optional>

#include "answer_gate.h"
#include "door_connection.h"
#include "door_exit_codes.h"
#include "door_time_rules.h"
#include "key_wait.h"
#include "program_end.h"
#include "terminal_session.h"

namespace {

// A link that takes what room allows, gives what the test put in, and may
// be gone with an error; every write attempt is told to on_write first.
class FakeLink : public ByteLink {
 public:
  int InputFd() const override { return -1; }
  int OutputFd() const override { return -1; }
  ssize_t Read(size_t max_bytes, std::string& data) override {
    if (gone_errno != 0) return Gone();
    if (incoming.empty()) {
      if (ended) return 0;
      errno = EAGAIN;
      return -1;
    }
    const size_t count = std::min(max_bytes, incoming.size());
    data += incoming.substr(0, count);
    incoming.erase(0, count);
    return static_cast<ssize_t>(count);
  }
  ssize_t Write(const char* bytes, size_t count) override {
    if (on_write) on_write();
    if (gone_errno != 0) return Gone();
    const size_t taken = std::min(count, room);
    if (taken == 0) {
      errno = EAGAIN;
      return -1;
    }
    sent.append(bytes, taken);
    room -= taken;
    return static_cast<ssize_t>(taken);
  }

  std::string incoming;
  std::string sent;
  size_t room = std::numeric_limits<size_t>::max();
  int gone_errno = 0;
  bool ended = false;
  std::function<void()> on_write;

 private:
  ssize_t Gone() const {
    errno = gone_errno;
    return -1;
  }
};

class FakeClock : public Clock {
 public:
  int64_t NowMs() const override { return now_ms; }
  int64_t now_ms = 1'000'000;
};

constexpr int64_t kMinute_ms = 60 * 1000;

std::optional<int> ExitCodeOf(const std::function<void()>& action, std::string* last_words = nullptr) {
  try {
    action();
  } catch (const ProgramEnd& end) {
    if (last_words != nullptr) *last_words = end.last_words;
    return end.exit_code;
  }
  return std::nullopt;
}

TEST(DoorTimeRulesTest, EachLimitEndsOnItsMinute) {
  using Ending = DoorTimeRules::Ending;
  struct Case {
    const char* name;
    int idle_minutes;
    std::optional<int> minutes_left;
    std::optional<int64_t> key_at_ms;
    int64_t now_ms;
    Ending expected;
  };
  const Case cases[] = {
      {"idle just short", 5, std::nullopt, std::nullopt, 5 * kMinute_ms - 1, Ending::kNone},
      {"idle on the minute", 5, std::nullopt, std::nullopt, 5 * kMinute_ms, Ending::kIdle},
      {"a key restarts idle", 5, std::nullopt, 4 * kMinute_ms, 8 * kMinute_ms, Ending::kNone},
      {"idle after the key", 5, std::nullopt, 4 * kMinute_ms, 9 * kMinute_ms, Ending::kIdle},
      {"no time left", 5, 0, std::nullopt, 0, Ending::kTimeUp},
      {"time left just short", 5, 3, 2 * kMinute_ms, 3 * kMinute_ms - 1, Ending::kNone},
      {"time up whatever the keys", 5, 3, 2 * kMinute_ms + 59'000, 3 * kMinute_ms, Ending::kTimeUp},
      {"time up before idle on the same minute", 1, 1, std::nullopt, kMinute_ms, Ending::kTimeUp},
      {"idle before a later time up", 1, 10, std::nullopt, kMinute_ms, Ending::kIdle},
      {"idle of 0 counts as 1", 0, std::nullopt, std::nullopt, kMinute_ms, Ending::kIdle},
  };
  for (const Case& c : cases) {
    DoorTimeRules rules(0, c.idle_minutes, c.minutes_left);
    if (c.key_at_ms) rules.KeyAt(*c.key_at_ms);
    EXPECT_EQ(rules.EndingAt(c.now_ms), c.expected) << c.name;
    // The deadline is where the first ending starts.
    if (c.expected == Ending::kNone) {
      EXPECT_GT(rules.DeadlineMs(), c.now_ms) << c.name;
    } else {
      EXPECT_LE(rules.DeadlineMs(), c.now_ms) << c.name;
    }
  }
}

TEST(DoorTimeRulesTest, NoticesAndAShortMinute) {
  EXPECT_EQ(DoorTimeRules(0, 1, std::nullopt).Notice(DoorTimeRules::Ending::kIdle),
            "No key for 1 minute: the door closes.\r\n");
  EXPECT_EQ(DoorTimeRules(0, 10, std::nullopt).Notice(DoorTimeRules::Ending::kIdle),
            "No key for 10 minutes: the door closes.\r\n");
  EXPECT_EQ(DoorTimeRules(0, 1, 1).Notice(DoorTimeRules::Ending::kTimeUp),
            "Your time on the BBS is used up: the door closes.\r\n");
  // A minute of 100 ms: the notice still counts minutes.
  DoorTimeRules short_minute(0, 3, 5, 100);
  EXPECT_EQ(short_minute.DeadlineMs(), 300);
  EXPECT_EQ(short_minute.EndingAt(300), DoorTimeRules::Ending::kIdle);
  EXPECT_EQ(short_minute.Notice(DoorTimeRules::Ending::kIdle), "No key for 3 minutes: the door closes.\r\n");
}

// A door over the fake link: an ANSI caller with no size in its drop file
// unless given, ten minutes left, five of idle.
struct FakeDoor {
  explicit FakeDoor(DropFacts given = WithMinutes(10)) : facts(given), door(Settings(), facts, link, clock) {}
  static DropFacts WithMinutes(int minutes) {
    DropFacts facts = StandardIoFacts();
    facts.minutes_left = minutes;
    return facts;
  }
  static DoorSettings Settings() {
    DoorSettings settings;
    settings.idle_minutes = 5;
    settings.minute_ms = kMinute_ms;
    return settings;
  }
  FakeLink link;
  FakeClock clock;
  DropFacts facts;
  DoorConnection door;
};

TEST(DoorConnectionTest, StartAsksTheSizeAndTheAnswerSetsIt) {
  FakeDoor run;
  run.door.Start();
  EXPECT_EQ(run.link.sent, "\x1b[=255h\x1b[255;255H\x1b[6n");
  EXPECT_EQ(run.door.rows(), 25);
  run.link.incoming = "\x1b[30;100R";
  std::vector<KeyEvent> keys;
  run.door.ReadInput(512, run.clock.NowMs(), keys);
  EXPECT_TRUE(keys.empty());
  EXPECT_EQ(run.door.rows(), 30);
  EXPECT_EQ(run.door.columns(), 100);
  EXPECT_TRUE(run.door.TakeSizeChanged());
  EXPECT_FALSE(run.door.TakeSizeChanged());
  // A later cursor answer is the program's, not the size.
  run.link.incoming = "\x1b[3;4R";
  run.door.ReadInput(512, run.clock.NowMs(), keys);
  EXPECT_EQ(run.door.rows(), 30);
  EXPECT_EQ(run.door.TakeCursorPositions(), (std::vector<std::pair<int, int>>{}));
}

TEST(DoorConnectionTest, TheLimitsGoByTheGivenClock) {
  FakeDoor run;
  run.door.Start();
  const int64_t start = run.clock.NowMs();
  std::vector<KeyEvent> keys;
  run.link.incoming = "\x1b[25;80R";  // the size: no answer is awaited any more
  run.door.ReadInput(512, start, keys);
  // A key four minutes in moves idle's end to nine; time is up at ten.
  run.clock.now_ms = start + 4 * kMinute_ms;
  run.link.incoming = "x";
  run.door.ReadInput(512, run.clock.NowMs(), keys);
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(run.door.DeadlineMs(), start + 9 * kMinute_ms);
  EXPECT_EQ(ExitCodeOf([&] { run.door.CheckTime(start + 9 * kMinute_ms - 1); }), std::nullopt);
  std::string words;
  EXPECT_EQ(ExitCodeOf([&] { run.door.CheckTime(start + 9 * kMinute_ms); }, &words), door_exit::kIdle);
  EXPECT_EQ(words, "No key for 5 minutes: the door closes.\r\n");
  FakeDoor late;
  late.door.Start();
  EXPECT_EQ(ExitCodeOf([&] { late.door.CheckTime(late.clock.NowMs() + 10 * kMinute_ms); }), door_exit::kTimeUp);
}

TEST(DoorConnectionTest, ALinkThatTakesNothingStillEndsOnTime) {
  // The caller stopped reading: the screen waits to go, and the idle time
  // ends the door from inside that wait.
  FakeDoor run;
  run.door.Start();
  run.link.room = 0;
  run.link.on_write = [&] { run.clock.now_ms += kMinute_ms; };
  std::string words;
  EXPECT_EQ(ExitCodeOf(
                [&] {
                  run.door.session().Queue(std::string(4096, 'x'));
                  run.door.session().Drain();
                },
                &words),
            door_exit::kIdle);
  // The ending's words wait only a moment for such a caller, then the
  // door gives up on them and ends.
  run.door.Finish(door_exit::kIdle, words);
  EXPECT_EQ(run.link.sent.find("No key"), std::string::npos);
}

TEST(DoorConnectionTest, FinishSaysTheLastWordsAndLeavesDoorwayMode) {
  FakeDoor run;
  run.door.Start();
  run.link.sent.clear();
  run.door.Finish(door_exit::kTimeUp, "Your time is up.\n");
  EXPECT_EQ(run.link.sent, "\x1b[0m\x1b[2J\x1b[HYour time is up.\r\n\x1b[0m\x1b[?25h\x1b[=255l");
  // Once is enough.
  run.link.sent.clear();
  run.door.Finish(door_exit::kTimeUp, "again");
  EXPECT_EQ(run.link.sent, "");
}

TEST(DoorConnectionTest, AGoneLinkIsALostConnection) {
  // A reset or a broken pipe, whether the door writes or reads, and the
  // end of input.
  const struct {
    const char* name;
    int gone_errno;
    bool ended;
    bool by_write;
  } cases[] = {{"reset on write", ECONNRESET, false, true},
               {"broken pipe on write", EPIPE, false, true},
               {"reset on read", ECONNRESET, false, false},
               {"end of input", 0, true, false}};
  for (const auto& c : cases) {
    FakeDoor run;
    run.door.Start();
    run.link.gone_errno = c.gone_errno;
    run.link.ended = c.ended;
    std::vector<KeyEvent> keys;
    const std::optional<int> code = c.by_write ? ExitCodeOf([&] {
      run.door.session().Queue("x");
      run.door.session().Drain();
    })
                                               : ExitCodeOf([&] { run.door.ReadInput(512, 0, keys); });
    EXPECT_EQ(code, door_exit::kConnectionLost) << c.name;
    // Nothing more is said to a caller gone.
    run.link.sent.clear();
    run.door.Finish(door_exit::kConnectionLost, "");
    EXPECT_EQ(run.link.sent.find("\x1b[2J"), std::string::npos) << c.name;
  }
}

TerminalSession::Options OverLink(ByteLink& link) {
  TerminalSession::Options options;
  options.link = &link;
  options.needs_terminal = false;
  options.raw_output = true;
  options.query_at_leave = false;
  options.lost_exit_code = 90;
  return options;
}

TEST(TerminalSessionTest, TheQueueGoesAsTheLinkTakesIt) {
  FakeLink link;
  TerminalSession session(OverLink(link));
  ASSERT_TRUE(session.Open());
  link.room = 3;
  session.Queue("abcdef");
  EXPECT_FALSE(session.WriteQueued());
  EXPECT_TRUE(session.OutputQueued());
  EXPECT_EQ(link.sent, "abc");
  link.room = 100;
  EXPECT_TRUE(session.WriteQueued());
  EXPECT_EQ(link.sent, "abcdef");
  EXPECT_FALSE(session.OutputQueued());
  session.Close();
}

TEST(TerminalSessionTest, AnswersAreToldApartFromKeys) {
  FakeLink link;
  TerminalSession session(OverLink(link));
  ASSERT_TRUE(session.Open());
  session.Ask(TerminalSession::Query::kCursorPosition);
  session.Ask(TerminalSession::Query::kDeviceAttributes);
  EXPECT_EQ(session.AnswersOwed(), 2);
  session.WriteQueued();
  EXPECT_EQ(link.sent, "\x1b[6n\x1b[c");
  link.incoming = "a\x1b[5;7Rb\x1b[?62;4cc";
  std::vector<KeyEvent> keys;
  session.ReadInput(512, 0, keys);
  EXPECT_EQ(keys, (std::vector<KeyEvent>{KeyEvent::Character('a'), KeyEvent::Character('b'),
                                         KeyEvent::Character('c')}));
  EXPECT_EQ(session.TakeCursorPositions(), (std::vector<std::pair<int, int>>{{5, 7}}));
  EXPECT_EQ(session.TakeDeviceAttributes(), "62;4");
  EXPECT_EQ(session.AnswersOwed(), 0);
  EXPECT_TRUE(session.Answers());
  session.Close();
}

TEST(TerminalSessionTest, ALinkThatTakesNothingIsWaitedForWithTheWatchOn) {
  // Drain waits for room, and asks the watch each time round: the watch
  // is what ends the wait.
  FakeLink link;
  int looks = 0;
  TerminalSession::Options options = OverLink(link);
  options.while_blocked = [&](int64_t) {
    if (++looks == 3) throw ProgramEnd{92, "watch"};
  };
  TerminalSession session(options);
  ASSERT_TRUE(session.Open());
  link.room = 2;
  session.Queue("abcdef");
  EXPECT_EQ(ExitCodeOf([&] { session.Drain(); }), 92);
  EXPECT_EQ(looks, 3);
  EXPECT_EQ(link.sent, "ab");
  // What was cut off is dropped, not sent later.
  EXPECT_FALSE(session.OutputQueued());
  session.Close();
}

TEST(AnswerGateTest, AFrameWaitsForTheAnswerOrThePatience) {
  using Before = AnswerGate::Before;
  AnswerGate gate;
  EXPECT_EQ(gate.FrameBefore(0), Before::kTaken);
  gate.Asked(1000);
  EXPECT_EQ(gate.FrameBefore(1000 + AnswerGate::kPatience_ms - 1), Before::kAwaited);
  // Given up once, the gate is free again.
  EXPECT_EQ(gate.FrameBefore(1000 + AnswerGate::kPatience_ms), Before::kGivenUp);
  EXPECT_EQ(gate.FrameBefore(1000 + AnswerGate::kPatience_ms), Before::kTaken);
  // An answer frees it at once; a patience of the show's own counts.
  gate.Asked(5000);
  gate.Answered();
  EXPECT_EQ(gate.FrameBefore(5001), Before::kTaken);
  gate.Asked(5000);
  EXPECT_EQ(gate.FrameBefore(20000, 20000), Before::kAwaited);
  EXPECT_EQ(gate.FrameBefore(25000, 20000), Before::kGivenUp);
}

TEST(AnswerGateTest, TheWaitEndsWhenTheGateMayOpen) {
  AnswerGate gate;
  gate.Asked(1000);
  SoonestWait patience(1200, -1);
  gate.WakeBefore(patience, 1200);
  EXPECT_EQ(patience.ms(), AnswerGate::kPatience_ms - 200);
  // Bytes in the line hold the frame and bring the next look close.
  gate.Answered();
  EXPECT_FALSE(gate.LineHolds(1300, 0));
  EXPECT_TRUE(gate.LineHolds(1300, 12));
  SoonestWait line(1300, -1);
  gate.WakeBefore(line, 1300);
  EXPECT_EQ(line.ms(), AnswerGate::kLineLook_ms);
  // Nothing awaited and no look due: the gate sets no end of its own.
  SoonestWait free(2000, -1);
  gate.WakeBefore(free, 2000);
  EXPECT_EQ(free.ms(), -1);
}

// A console whose input comes as the test scripts it: each poll sleeps on
// the fake clock for what it is given (up to the next input), and says
// what it slept.
struct ScriptedSteps : KeyWaitSteps {
  int64_t NowMs() override { return now_ms; }
  // What was due is acted on here (as a door's size question is given up).
  void Look(int64_t now, std::vector<KeyEvent>&) override {
    ++looks;
    if (due_ms && now >= *due_ms) due_ms.reset();
  }
  void Tick(int64_t, std::vector<KeyEvent>&) override {}
  void WakeBefore(SoonestWait& wait, bool) override {
    if (due_ms) wait.Before(*due_ms);
  }
  bool Poll(int wait_ms, bool watch_input) override {
    waits.push_back(wait_ms);
    const bool input = watch_input && input_at_ms && (wait_ms < 0 || *input_at_ms <= now_ms + wait_ms);
    now_ms = input ? std::max(now_ms, *input_at_ms) : now_ms + std::max(wait_ms, 0);
    return input;
  }
  void Read(size_t max_bytes, std::vector<KeyEvent>& out) override {
    largest_read = max_bytes;
    out.push_back(KeyEvent::Character('k'));
    input_at_ms.reset();
  }
  int64_t now_ms = 0;
  std::optional<int64_t> input_at_ms;
  std::optional<int64_t> due_ms;
  std::vector<int> waits;
  size_t largest_read = 0;
  int looks = 0;
};

TEST(KeyWaitTest, WaitsForAKeyATimeoutOrWhatIsDue) {
  struct Case {
    const char* name;
    int timeout_ms;
    size_t key_room;
    std::optional<int64_t> input_at_ms;
    std::optional<int64_t> due_ms;
    size_t keys;
    std::vector<int> waits;
  };
  const Case cases[] = {
      {"a key before the timeout", 1000, 16, 300, std::nullopt, 1, {1000}},
      {"the timeout first", 200, 16, 300, std::nullopt, 0, {200}},
      {"no timeout: the key, however late", -1, 16, 90000, std::nullopt, 1, {60000, 60000}},
      {"a time due wakes it to look round", 1000, 16, std::nullopt, 400, 0, {400, 600}},
      {"a look once with timeout 0", 0, 16, std::nullopt, std::nullopt, 0, {0}},
      {"no room: nothing read, the timeout kept", 500, 1, 100, std::nullopt, 0, {500}},
      {"no room and no timeout: back at once", -1, 1, 100, std::nullopt, 0, {0}},
  };
  for (const Case& c : cases) {
    ScriptedSteps steps;
    steps.input_at_ms = c.input_at_ms;
    steps.due_ms = c.due_ms;
    std::vector<KeyEvent> out;
    WaitForKeys(steps, c.timeout_ms, c.key_room, out);
    EXPECT_EQ(out.size(), c.keys) << c.name;
    EXPECT_EQ(steps.waits, c.waits) << c.name;
    // The console looks round before each sleep and once after the last.
    EXPECT_EQ(steps.looks, static_cast<int>(steps.waits.size()) + 1) << c.name;
  }
  // A read stays within the room for keys.
  ScriptedSteps steps;
  steps.input_at_ms = 0;
  std::vector<KeyEvent> out;
  WaitForKeys(steps, 100, 5, out);
  EXPECT_EQ(steps.largest_read, 4u);
}

}  // namespace
