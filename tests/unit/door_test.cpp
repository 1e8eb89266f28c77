// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
// The door layer's parts on their own: drop files, the telnet link, the
// keys of a BBS terminal.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "drop_file.h"
#include "key_codes.h"
#include "key_decoder.h"
#include "telnet_link.h"

namespace {

std::string Lines(std::initializer_list<const char*> lines) {
  std::string text;
  for (const char* line : lines) text += std::string(line) + "\r\n";
  return text;
}

// A socket of this process, for DOOR32.SYS's comm type 2.
struct SocketPair {
  int fds[2] = {-1, -1};
  SocketPair() { EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0); }
  ~SocketPair() {
    close(fds[0]);
    close(fds[1]);
  }
};

std::string Door32(const std::string& comm_type, const std::string& handle, const char* minutes = "42",
                   const char* emulation = "1") {
  return comm_type + "\r\n" + handle + "\r\n" +
         Lines({"38400", "Stand-in BBS", "1", "Zo\x94 Caller", "zoe", "255", minutes, emulation, "3"});
}

std::string DoorSys(const char* port, const char* minutes, const char* graphics, const char* rows) {
  std::string text = Lines({port, "38400", "8", "1", "38400", "Y", "Y", "Y", "Y", "Ann Other", "Town",
                            "555", "555", "secret", "30", "5", "12/24/26", "2520"});
  text += Lines({minutes, graphics, rows, "Y"});
  for (int i = 23; i <= 31; ++i) text += "x\r\n";
  return text;
}

std::string Dorinfo(const char* port, const char* graphics, const char* minutes) {
  return Lines({"Quiet Harbor BBS", "Sys", "Op", port, "38400 BAUD,N,8,1", "0", "ANN", "OTHER", "Town",
                graphics, "30", minutes, "-1"});
}

TEST(DropFileTest, EachFormatGivesItsFacts) {
  SocketPair pair;
  const std::string fd = std::to_string(pair.fds[0]);
  {
    const DropFileRead read = ParseDropFile("DOOR32.SYS", Door32("2", fd));
    ASSERT_TRUE(read.facts) << read.error;
    EXPECT_EQ(read.facts->connection, DropFacts::Connection::kTelnetSocket);
    EXPECT_EQ(read.facts->socket_fd, pair.fds[0]);
    EXPECT_EQ(read.facts->minutes_left, 42);
    EXPECT_TRUE(read.facts->ansi);
    EXPECT_EQ(read.facts->rows, 0);
  }
  {
    const DropFileRead read = ParseDropFile("DOOR32.SYS", Door32("0", "0", "7", "0"));
    ASSERT_TRUE(read.facts) << read.error;
    EXPECT_EQ(read.facts->connection, DropFacts::Connection::kStandardIo);
    EXPECT_FALSE(read.facts->ansi);
  }
  {
    const DropFileRead read = ParseDropFile("DOOR.SYS", DoorSys("COM1:", "17", "GR", "24"));
    ASSERT_TRUE(read.facts) << read.error;
    EXPECT_EQ(read.facts->connection, DropFacts::Connection::kStandardIo);
    EXPECT_EQ(read.facts->minutes_left, 17);
    EXPECT_EQ(read.facts->rows, 24);
    EXPECT_TRUE(read.facts->ansi);
    EXPECT_FALSE(ParseDropFile("DOOR.SYS", DoorSys("COM0:", "17", "NG", "25")).facts->ansi);
  }
  {
    // LF-only line ends and the optional last line left out.
    std::string text = Dorinfo("COM0", "1", "55");
    text = text.substr(0, text.rfind("-1"));
    std::erase(text, '\r');
    const DropFileRead read = ParseDropFile("DORINFO1.DEF", text);
    ASSERT_TRUE(read.facts) << read.error;
    EXPECT_EQ(read.facts->minutes_left, 55);
    EXPECT_FALSE(ParseDropFile("DORINFO1.DEF", Dorinfo("COM2", "0", "5")).facts->ansi);
  }
}

struct MalformedCase {
  const char* name;
  const char* format;
  std::string text;
  const char* said;  // a piece of the one-line error
};

TEST(DropFileTest, MalformedFilesAreRefusedWithOneLine) {
  SocketPair pair;
  const std::vector<MalformedCase> cases = {
      {"empty DOOR32.SYS", "DOOR32.SYS", "", "0 lines"},
      {"ten lines", "DOOR32.SYS", Door32("2", "5").substr(0, Door32("2", "5").rfind("3\r\n")), "10 lines"},
      {"serial line", "DOOR32.SYS", Door32("1", "1"), "serial line"},
      {"comm type 3", "DOOR32.SYS", Door32("3", "5"), "line 1"},
      {"handle not a number", "DOOR32.SYS", Door32("2", "sock"), "line 2"},
      {"handle not open", "DOOR32.SYS", Door32("2", "999"), "not an open socket"},
      {"handle not a socket", "DOOR32.SYS", Door32("2", "0"), "not an open socket"},
      {"minutes not a number", "DOOR32.SYS", Door32("2", std::to_string(pair.fds[0]), "lots"), "line 9"},
      {"emulation 9", "DOOR32.SYS", Door32("2", std::to_string(pair.fds[0]), "5", "9"), "line 10"},
      {"a NUL byte", "DOOR32.SYS", Door32("0", "0") + std::string(1, '\0'), "NUL"},
      {"short DOOR.SYS", "DOOR.SYS", Lines({"COM1:", "2400"}), "2 lines"},
      {"port not COM", "DOOR.SYS", DoorSys("LPT1:", "5", "GR", "24"), "line 1"},
      {"graphics XX", "DOOR.SYS", DoorSys("COM1:", "5", "XX", "24"), "line 20"},
      {"page length -1", "DOOR.SYS", DoorSys("COM1:", "5", "GR", "-1"), "line 21"},
      {"minutes blank", "DOOR.SYS", DoorSys("COM1:", "", "GR", "24"), "line 19"},
      {"short DORINFO1.DEF", "DORINFO1.DEF", Lines({"BBS", "Sys", "Op"}), "3 lines"},
      {"graphics 7", "DORINFO1.DEF", Dorinfo("COM1", "7", "5"), "line 10"},
      {"minutes negative", "DORINFO1.DEF", Dorinfo("COM1", "1", "-5"), "line 12"},
  };
  for (const MalformedCase& c : cases) {
    const DropFileRead read = ParseDropFile(c.format, c.text);
    EXPECT_FALSE(read.facts) << c.name;
    EXPECT_NE(read.error.find(c.said), std::string::npos) << c.name << ": " << read.error;
    EXPECT_EQ(read.error.find('\n'), std::string::npos) << c.name;
  }
}

// A socket bound to a loopback port of its own.
int LoopbackSocket(int type) {
  const int fd = socket(AF_INET, type, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  return fd;
}

TEST(DropFileTest, OnlyAConnectedStreamSocketIsACaller) {
  // A datagram socket, a listening socket and one never connected carry
  // no caller: a door on them would wait or spin for ever.
  const int udp = LoopbackSocket(SOCK_DGRAM);
  const int listening = LoopbackSocket(SOCK_STREAM);
  ASSERT_EQ(listen(listening, 1), 0);
  const int unconnected = socket(AF_INET, SOCK_STREAM, 0);
  SocketPair connected;
  const struct {
    const char* name;
    int fd;
    bool taken;
  } cases[] = {{"UDP", udp, false},
               {"listening", listening, false},
               {"never connected", unconnected, false},
               {"connected", connected.fds[0], true}};
  for (const auto& c : cases) {
    const DropFileRead read = ParseDropFile("DOOR32.SYS", Door32("2", std::to_string(c.fd)));
    EXPECT_EQ(read.facts.has_value(), c.taken) << c.name << ": " << read.error;
    if (!c.taken) {
      EXPECT_NE(read.error.find("not a connected stream socket"), std::string::npos) << c.name;
    }
  }
  for (int fd : {udp, listening, unconnected}) close(fd);
}

TEST(DropFileTest, TheFilesBytesAreQuotedAsEscapes) {
  // A line that would clear the sysop's screen and set its title is shown
  // as text; so is a C1 control and a byte that is no UTF-8.
  const DropFileRead read = ParseDropFile("DOOR32.SYS", "\x1b[2J\x1b]0;x\x07\r\n" + Door32("0", "0").substr(3));
  ASSERT_FALSE(read.facts);
  EXPECT_NE(read.error.find("is \"\\e[2J\\e]0;x\\x07\""), std::string::npos) << read.error;
  const DropFileRead minutes = ParseDropFile("DOOR32.SYS", Door32("0", "0", "9\xc2\x9b" "1m\xff"));
  ASSERT_FALSE(minutes.facts);
  EXPECT_NE(minutes.error.find("is \"9\\xc2\\x9b1m\\xff\""), std::string::npos) << minutes.error;
}

class DropFileOnDiskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/emberfall-drop-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    folder_ = name;
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }
  std::string Write(const std::string& name, const std::string& text) {
    std::ofstream(folder_ + "/" + name, std::ios::binary) << text;
    return folder_ + "/" + name;
  }
  std::string folder_;
};

TEST_F(DropFileOnDiskTest, TheNameIsFoundWhateverItsCase) {
  Write("door.sys", DoorSys("COM1:", "9", "GR", "24"));
  const DropFileRead read = ReadDropFile(folder_ + "/DOOR.SYS");
  ASSERT_TRUE(read.facts) << read.error;
  // Read as DOOR.SYS: only it gives the page length.
  EXPECT_EQ(read.facts->minutes_left, 9);
  EXPECT_EQ(read.facts->rows, 24);
  // The format is known by the name, whatever its case, and a node's own
  // DORINFOn.DEF reads as DORINFO1.DEF.
  Write("DorInfo2.Def", Dorinfo("COM1", "1", "5"));
  const DropFileRead dorinfo = ReadDropFile(folder_ + "/dorinfo2.def");
  ASSERT_TRUE(dorinfo.facts) << dorinfo.error;
  EXPECT_EQ(dorinfo.facts->minutes_left, 5);
}

TEST_F(DropFileOnDiskTest, FilesThatCannotBeDropFilesEndAtOnce) {
  const std::string big = Write("DOOR32.SYS", std::string(kDropFileLimit_bytes + 1, 'x'));
  EXPECT_NE(ReadDropFile(big).error.find("larger than"), std::string::npos);
  EXPECT_NE(ReadDropFile(folder_ + "/DOOR.SYS").error.find("No such file"), std::string::npos);
  EXPECT_NE(ReadDropFile(Write("CALLER.TXT", "x")).error.find("not a drop file name"), std::string::npos);
  // A FIFO in the drop file's place would block a reader for ever.
  const std::string fifo = folder_ + "/DORINFO1.DEF";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_NE(ReadDropFile(fifo).error.find("not a regular file"), std::string::npos);
  std::filesystem::create_directory(folder_ + "/door.sys");
  EXPECT_NE(ReadDropFile(folder_ + "/DOOR.SYS").error.find("not a regular file"), std::string::npos);
  // Every error names the file, on one line.
  const std::string error = ReadDropFile(big).error;
  EXPECT_EQ(error.rfind("drop file " + big + ": ", 0), 0u) << error;
}

std::string Bytes(std::initializer_list<int> values) {
  std::string bytes;
  for (int value : values) bytes += static_cast<char>(value);
  return bytes;
}

constexpr int kIac = 255, kWill = 251, kWont = 252, kDo = 253, kDont = 254, kSb = 250, kSe = 240;

std::string TakeAll(TelnetLink& link, const std::string& bytes) {
  std::string data;
  link.Take(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), data);
  return data;
}

TEST(TelnetLinkTest, NegotiationIsAnsweredAndNeverReachesTheKeys) {
  TelnetLink link(-1);
  // The client agrees to echo and asks for linemode (34), which is refused;
  // it offers its window size, unasked, which is taken, and its own echo,
  // which is refused.
  const std::string data = TakeAll(link, "a" + Bytes({kIac, kDo, 1}) + "b" + Bytes({kIac, kDo, 34}) +
                                             Bytes({kIac, kWill, 31}) + Bytes({kIac, kWill, 1}) + "c");
  EXPECT_EQ(data, "abc");
  EXPECT_EQ(link.Answers(), Bytes({kIac, kWill, 1, kIac, kWont, 34, kIac, kDo, 31, kIac, kDont, 1}));
  // An option already agreed is not answered again (no loop).
  TelnetLink again(-1);
  TakeAll(again, Bytes({kIac, kDo, 3, kIac, kDo, 3, kIac, kDont, 3, kIac, kDont, 3}));
  EXPECT_EQ(again.Answers(), Bytes({kIac, kWill, 3, kIac, kWont, 3}));
}

TEST(TelnetLinkTest, SubNegotiationsTellTheWindow) {
  TelnetLink link(-1);
  // The window size is taken; the terminal type (24), which nothing
  // here reads, is refused, and a sub-negotiation of it sent anyway is
  // dropped with the rest of its bytes.
  const std::string data =
      TakeAll(link, Bytes({kIac, kWill, 24, kIac, kSb, 31, 0, 80, 0, 24, kIac, kSe}) + "x" +
                        Bytes({kIac, kSb, 24, 0}) + "SYNCTERM" + Bytes({kIac, kSe}));
  EXPECT_EQ(data, "x");
  ASSERT_TRUE(link.window_size());
  EXPECT_EQ(link.window_size()->columns, 80);
  EXPECT_EQ(link.window_size()->rows, 24);
  EXPECT_EQ(link.Answers(), Bytes({kIac, kDont, 24}));
  // A window of 256 columns: IAC IAC inside the sub-negotiation is 255.
  TakeAll(link, Bytes({kIac, kSb, 31, 1, 0, 0, kIac, kIac, kIac, kSe}));
  EXPECT_EQ(link.window_size()->columns, 256);
  EXPECT_EQ(link.window_size()->rows, 255);
}

TEST(TelnetLinkTest, DataBytesComeThroughWholeHoweverTheyAreSplit) {
  // IAC IAC is byte 255; CR NUL and CR LF are Enter (the key decoder takes
  // the LF after a CR as part of it); a command split over reads is still
  // one command.
  const std::string wire = "A" + Bytes({kIac, kIac}) + "\r" + Bytes({0}) + "B\r\nC" + Bytes({kIac, kDo, 1}) +
                           Bytes({0, 0x3B}) + Bytes({kIac, 241}) + "D";
  const std::string expected = "A\xff\rB\r\nC" + Bytes({0, 0x3B}) + "D";
  TelnetLink whole(-1);
  EXPECT_EQ(TakeAll(whole, wire), expected);
  TelnetLink split(-1);
  std::string data;
  for (char byte : wire) data += TakeAll(split, std::string(1, byte));
  EXPECT_EQ(data, expected);
  EXPECT_EQ(split.Answers(), whole.Answers());
}

TEST(TelnetLinkTest, WritesDoubleByte255AndSayWhatTheyAnswered) {
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  TelnetLink link(fds[0]);
  link.Greet();
  std::string sent;
  const std::string text = "a\xff\xff" "b";
  size_t at = 0;
  while (at < text.size()) {
    const ssize_t n = link.Write(text.data() + at, text.size() - at);
    ASSERT_GT(n, 0);
    at += static_cast<size_t>(n);
  }
  char buffer[64];
  const ssize_t got = read(fds[1], buffer, sizeof buffer);
  ASSERT_GT(got, 0);
  sent.assign(buffer, static_cast<size_t>(got));
  EXPECT_EQ(sent, Bytes({kIac, kWill, 1, kIac, kWill, 3, kIac, kWill, 0, kIac, kDo, 31}) +
                      "a\xff\xff\xff\xff" "b");
  close(fds[0]);
  close(fds[1]);
}

TEST(TelnetLinkTest, ARefusalIsNotRepeated) {
  // A caller asking again and again for what was refused gets one answer,
  // however often it asks: nothing piles up for a caller that never reads.
  TelnetLink link(-1);
  std::string requests;
  for (int i = 0; i < 1000; ++i) requests += Bytes({kIac, kDo, 99, kIac, kWill, 77});
  EXPECT_EQ(TakeAll(link, requests), "");
  EXPECT_EQ(link.Answers(), Bytes({kIac, kWont, 99, kIac, kDont, 77}));
}

// A socket pair whose far end reads nothing, its buffers small.
struct UnreadSocket {
  int fds[2] = {-1, -1};
  UnreadSocket() {
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    const int small = 4096;
    setsockopt(fds[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    setsockopt(fds[1], SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  }
  ~UnreadSocket() {
    close(fds[0]);
    if (fds[1] >= 0) close(fds[1]);
  }
};

// Writes until the link takes no more; the bytes it took.
size_t FillUp(TelnetLink& link) {
  const std::string block(1024, 'x');
  size_t taken = 0;
  for (;;) {
    const ssize_t n = link.Write(block.data(), block.size());
    if (n <= 0) {
      EXPECT_EQ(errno, EAGAIN);
      return taken;
    }
    taken += static_cast<size_t>(n);
  }
}

TEST(TelnetLinkTest, AFullSocketSaysTryAgainAndNeverBlocks) {
  UnreadSocket socket;
  TelnetLink link(socket.fds[0]);
  // The socket is left blocking, as the BBS passed it: the link itself
  // must not wait. (A link that blocked would hang here.)
  EXPECT_GT(FillUp(link), 0u);
  const char more = 'y';
  EXPECT_EQ(link.Write(&more, 1), -1);
  EXPECT_EQ(errno, EAGAIN);
}

TEST(TelnetLinkTest, AnswersOwedPastTheirBoundAreALostConnection) {
  UnreadSocket socket;
  TelnetLink link(socket.fds[0]);
  FillUp(link);
  // Switching the window size on and off owes an answer each time: a
  // caller that does so without reading fills what may wait, and the
  // link says it is gone, on every read and write after.
  std::string switches;
  for (size_t i = 0; i * 6 <= TelnetLink::kMostOwedAnswers_bytes; ++i) {
    switches += Bytes({kIac, kWill, 31, kIac, kWont, 31});
  }
  TakeAll(link, switches);
  const char byte = 'z';
  EXPECT_EQ(link.Write(&byte, 1), -1);
  EXPECT_EQ(errno, ECONNRESET);
  std::string data;
  EXPECT_EQ(link.Read(16, data), -1);
  EXPECT_EQ(errno, ECONNRESET);
}

TEST(TelnetLinkTest, AConnectionGoneBeforeTheGreetingStaysGone) {
  // The caller reset the connection before the door's first bytes: the
  // greeting's failure is the link's end, never a "try again".
  UnreadSocket socket;
  close(socket.fds[1]);
  socket.fds[1] = -1;
  TelnetLink link(socket.fds[0]);
  link.Greet();
  const char byte = 'a';
  for (int attempt = 0; attempt < 2; ++attempt) {
    EXPECT_EQ(link.Write(&byte, 1), -1) << attempt;
    EXPECT_EQ(errno, EPIPE) << attempt;
  }
}

std::vector<KeyEvent> DecodeDoor(const std::vector<std::pair<int64_t, std::string>>& bursts) {
  KeyDecoder decoder(true);
  decoder.SetCp437Input(true);
  decoder.SetDoorway(true);
  std::vector<KeyEvent> out;
  for (const auto& [at_ms, bytes] : bursts) {
    for (char byte : bytes) decoder.Feed(static_cast<uint8_t>(byte), at_ms, out);
  }
  decoder.Tick(1'000'000, out);
  return out;
}

TEST(DoorKeysTest, DoorwayKeysAndCodePage437ArriveAsOnThePc) {
  using Key = KeyEvent;
  // F1, Alt+X and cursor up in doorway form, an ANSI cursor key, and ö and
  // the check mark as the code page's own bytes (never UTF-8).
  EXPECT_EQ(DecodeDoor({{0, Bytes({0, 0x3B, 0, 0x2D}) + "\x1b[A" + "\x94\xfb" + Bytes({0, 0x48})}}),
            (std::vector<Key>{Key::Extended(key::kF1), Key::Extended(0x2D), Key::Extended(key::kUp),
                              Key::Character(0x94), Key::Character(0xFB), Key::Extended(key::kUp)}));
  // Split across reads, the doorway key is still one key; a NUL that
  // nothing follows is no key.
  EXPECT_EQ(DecodeDoor({{0, std::string(1, '\0')}, {10, "\x3b"}, {20, "q"}, {30, std::string(1, '\0')}}),
            (std::vector<Key>{Key::Extended(key::kF1), Key::Character('q')}));
}

}  // namespace
