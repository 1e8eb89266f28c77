// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
#include "terminal_device.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>

#include "config_file.h"
#include "terminal_display.h"

namespace {

// A pseudo-terminal of the test's own, for the device to take over.
class PseudoTerminal {
 public:
  PseudoTerminal() {
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    if (openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) master_ = slave_ = -1;
    if (slave_ >= 0) tcgetattr(slave_, &modes_);
  }
  ~PseudoTerminal() {
    if (master_ >= 0) close(master_);
    if (slave_ >= 0) close(slave_);
  }
  bool Open() const { return master_ >= 0; }
  int Slave() const { return slave_; }
  // Everything written to it so far.
  std::string Sent() const {
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    std::string sent;
    char buffer[4096];
    for (ssize_t count; (count = read(master_, buffer, sizeof buffer)) > 0;) sent.append(buffer, count);
    return sent;
  }
  bool ModesAsBefore() const {
    termios now{};
    tcgetattr(slave_, &now);
    return now.c_iflag == modes_.c_iflag && now.c_oflag == modes_.c_oflag &&
           now.c_lflag == modes_.c_lflag;
  }

 private:
  int master_ = -1;
  int slave_ = -1;
  termios modes_{};
};

[[noreturn]] void RunOutOfMemory() noexcept(false) { throw std::bad_alloc(); }

// An exception nothing catches, here out of a function that may not throw.
void FailUncaught() noexcept { RunOutOfMemory(); }

// Both programs' terminals, taken over the one session: bbsconfig's text
// device and promo's picture display.
void TakeTerminalAndFail(bool picture) {
  if (picture) {
    TerminalDisplay display;
    if (!display.Open()) std::_Exit(1);
    FailUncaught();
  } else {
    TerminalDevice device;
    FailUncaught();
  }
}

TEST(TerminalDeviceDeathTest, MemoryRunningOutGivesTheTerminalBackAndTheReport) {
  for (bool picture : {false, true}) {
    PseudoTerminal terminal;
    ASSERT_TRUE(terminal.Open());
    EXPECT_EXIT(
        {
          dup2(terminal.Slave(), STDIN_FILENO);
          dup2(terminal.Slave(), STDOUT_FILENO);
          setenv("TERM", "xterm-256color", 1);
          TakeTerminalAndFail(picture);
        },
        testing::ExitedWithCode(203), "")
        << (picture ? "promo" : "bbsconfig");
    const std::string sent = terminal.Sent();
    EXPECT_NE(sent.find("\x1b[?1049h"), std::string::npos) << sent;  // the screen was taken
    EXPECT_NE(sent.find("\x1b[?1049l"), std::string::npos) << sent;  // and given back
    EXPECT_NE(sent.find("Runtime error 203 at memory allocation."), std::string::npos) << sent;
    EXPECT_TRUE(terminal.ModesAsBefore()) << (picture ? "promo" : "bbsconfig");
  }
}

TEST(TerminalDeviceDeathTest, AnAbortInASaveLeavesNoTemporaryFile) {
  PseudoTerminal terminal;
  ASSERT_TRUE(terminal.Open());
  char folder[] = "/tmp/emberfall-abort-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string path = std::string(folder) + "/EFLBBS.CFG";
  EXPECT_EXIT(
      {
        dup2(terminal.Slave(), STDIN_FILENO);
        dup2(terminal.Slave(), STDOUT_FILENO);
        setenv("TERM", "xterm-256color", 1);
        TerminalDevice device;
        FileCalls calls = RealFileCalls();
        // The new file exists, half written, when the program aborts.
        calls.write = [](int, const void*, size_t) -> ssize_t { std::abort(); };
        SaveConfig(DefaultConfig(), path, calls);
      },
      testing::ExitedWithCode(128 + SIGABRT), "");
  EXPECT_TRUE(std::filesystem::is_empty(folder));
  EXPECT_NE(terminal.Sent().find("\x1b[?1049l"), std::string::npos);
  EXPECT_TRUE(terminal.ModesAsBefore());
  std::filesystem::remove_all(folder);
}

// The test above passes on a C library that unblocks SIGABRT in abort()
// whatever the save holds back (glibc before 2.41); this one holds on any:
// while the file is replaced, an ending signal waits, and abort's does not.
TEST(SaveSignalsTest, AnEndingSignalWaitsForTheSaveButAnAbortDoesNot) {
  char folder[] = "/tmp/emberfall-held-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  sigset_t during_write;
  sigemptyset(&during_write);
  FileCalls calls = RealFileCalls();
  calls.write = [&during_write](int fd, const void* bytes, size_t count) {
    sigprocmask(SIG_BLOCK, nullptr, &during_write);
    return write(fd, bytes, count);
  };
  SaveConfig(DefaultConfig(), std::string(folder) + "/EFLBBS.CFG", calls);
  EXPECT_TRUE(sigismember(&during_write, SIGTERM));
  EXPECT_TRUE(sigismember(&during_write, SIGHUP));
  EXPECT_FALSE(sigismember(&during_write, SIGABRT));
  std::filesystem::remove_all(folder);
}

}  // namespace
