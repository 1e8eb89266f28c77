// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
#include "console.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>

#include "abnormal_end.h"
#include "key_codes.h"
#include "program_end.h"
#include "scripted_device.h"

namespace {

// Drives a Console from a ScriptedDevice: a test queues keys, breaks or a delivery mode on the
// device, then checks what the console returns, throws and shows on its screen. The console is
// built on the device, so the device must stay declared first: members are constructed in that
// order and destroyed in reverse. The last test uses neither and checks file removal at an
// abnormal end on real temporary files.
struct ConsoleTest : testing::Test {
  ScriptedDevice device;
  Console console{device};
};

TEST_F(ConsoleTest, ExtendedKeyArrivesAsZeroThenScanCode) {
  device.Press(key::kDown).Type("a");
  EXPECT_EQ(console.GetKey(), 0);
  EXPECT_TRUE(console.KeyWaiting());
  EXPECT_TRUE(console.KeyWaiting());  // consumes nothing
  EXPECT_EQ(console.GetKey(), key::kDown);
  EXPECT_EQ(console.GetKey(), 'a');
  EXPECT_FALSE(console.KeyWaiting());
  // Reading past the script throws instead of waiting, so a test that takes one key too many fails
  // rather than hangs.
  EXPECT_THROW(console.GetKey(), ScriptEnded);
}

TEST_F(ConsoleTest, ReadLineEditsAndEchoesAtTheCursor) {
  console.MoveCursor(5, 3);
  // Backspace, an ignored cursor key, Esc clearing it all, then more.
  device.Type("abx\b").Press(key::kLeft).Type("c\x1b" "Di Na\x01" "me \r");
  // The first part shrinks to "ab", grows to "abc" and is cleared by Esc; then \x01 is dropped,
  // while the trailing space stays in the result.
  EXPECT_EQ(console.ReadLine(), "Di Name ");
  EXPECT_EQ(console.Screen().RowText(3), "    Di Name");
  EXPECT_EQ(console.Screen().CursorColumn(), 1);
  EXPECT_EQ(console.Screen().CursorRow(), 4);
}

TEST_F(ConsoleTest, ReadLineTakesAtMost126Characters) {
  console.MoveCursor(1, 1);
  device.Type(std::string(130, 'n') + "\bX\r");
  const std::string line = console.ReadLine();
  // 126 of the 130 n's are taken, the backspace leaves 125, and X fills the last place again.
  EXPECT_EQ(line, std::string(125, 'n') + "X");
  // From column 1, 80 characters fill row 1 and the other 46 wrap.
  EXPECT_EQ(console.Screen().RowText(2), std::string(45, 'n') + "X");
}

TEST_F(ConsoleTest, BackspaceAcrossAWrappedRow) {
  console.MoveCursor(79, 1);
  device.Type("abc\b\b\r");
  EXPECT_EQ(console.ReadLine(), "a");
  // The a sits in column 79, b in 80 and c on row 2, so the second backspace must step back over
  // the wrap.
  EXPECT_EQ(console.Screen().RowText(1), std::string(78, ' ') + "a");
  EXPECT_EQ(console.Screen().RowText(2), "");
}

TEST_F(ConsoleTest, CtrlBreakAtGetKeyEndsWith255AndEmptiesTheBuffer) {
  device.Type("x").Break().Type("y");
  EXPECT_EQ(console.GetKey(), 'x');
  try {
    console.ReadLine();
    FAIL() << "the break must end the program";
  } catch (const ProgramEnd& end) {
    EXPECT_EQ(end.exit_code, 255);
    EXPECT_EQ(end.last_words, "^C\n");
  }
  EXPECT_EQ(console.Screen().RowText(1), "^C");
  EXPECT_EQ(console.Screen().CursorRow(), 2);
  // The y queued behind the break must be gone too.
  EXPECT_FALSE(console.KeyWaiting());
}

TEST_F(ConsoleTest, CtrlBreakEndsAtTheEndOfTheNextWrite) {
  device.DeliverDuringWrites(true);
  device.Break();
  try {
    console.WriteText("Hello");
    FAIL() << "the break must end the program";
  } catch (const ProgramEnd& end) {
    EXPECT_EQ(end.exit_code, 255);
  }
  // The break arrives during the write, yet the text is finished before ^C appears.
  EXPECT_EQ(console.Screen().RowText(1), "Hello^C");
}

TEST_F(ConsoleTest, PauseWaitsAndKeepsKeys) {
  const int64_t start = device.NowMs();
  device.DeliverDuringWrites(true);
  console.Pause(1000);
  EXPECT_GE(device.NowMs() - start, 1000);
  device.Type("k");
  console.Pause(10);
  EXPECT_TRUE(console.KeyWaiting());
  EXPECT_EQ(console.GetKey(), 'k');
}

TEST_F(ConsoleTest, APasteLongerThanTheKeyQueueArrivesWhole) {
  // The device hands over what the queue has room for at each wait, the
  // rest waits at the source; a break is never held back.
  device.DeliverAsPaste(true);
  std::string pasted;
  // The repeating alphabet makes a lost or swapped key show up in the comparison.
  for (int i = 0; i < 10'000; ++i) pasted += static_cast<char>('a' + i % 26);
  device.Type(pasted).Press(key::kDown).Type("z");
  std::string taken;
  for (size_t i = 0; i < pasted.size(); ++i) taken += static_cast<char>(console.GetKey());
  EXPECT_EQ(taken, pasted);
  EXPECT_EQ(console.GetKey(), 0);
  EXPECT_EQ(console.GetKey(), key::kDown);
  EXPECT_EQ(console.GetKey(), 'z');

  // A break behind two queues' worth of keys ends the program at once.
  device.Type(std::string(Console::kKeyQueueLimit * 2, 'x')).Break();
  EXPECT_THROW(console.GetKey(), ProgramEnd);
}

TEST(AbnormalEnd, RemovesTheNamedFileOnlyWhileItIsNamed) {
  char kept[] = "/tmp/emberfall-abnormal-end-XXXXXX";
  char removed[] = "/tmp/emberfall-abnormal-end-XXXXXX";
  // mkstemp creates the file and writes its name over the X's, so the templates must be writable
  // arrays.
  ASSERT_GE(mkstemp(kept), 0);
  ASSERT_GE(mkstemp(removed), 0);
  RemoveOnAbnormalEnd(kept);
  RemoveOnAbnormalEnd(nullptr);  // put in place: no longer the end's to remove
  RemoveFileOfAbnormalEnd();
  EXPECT_EQ(access(kept, F_OK), 0);
  RemoveOnAbnormalEnd(removed);
  RemoveFileOfAbnormalEnd();
  EXPECT_NE(access(removed, F_OK), 0);
  // Nothing else removes this file, since its name was withdrawn above.
  unlink(kept);
}

}  // namespace
