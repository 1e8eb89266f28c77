// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
#pragma once
// A caller's telnet connection, on a socket the BBS handed over: the
// door speaks telnet itself. Option negotiation is answered here and
// never reaches the keys (echo, suppress-go-ahead and binary are taken
// on; the window size is asked for; everything else is refused), IAC IAC is the byte 255 both ways, and the CR NUL of a
// bare Enter loses its NUL.
//
// The link never blocks: a caller that does not read leaves the door free
// to keep its time limits, and a send the socket refuses as gone (a reset,
// a broken pipe) is the end of the connection on every later read and
// write, never a "try again".

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "byte_link.h"

class TelnetLink : public ByteLink {
 public:
  // The option codes of the telnet RFCs this link knows.
  static constexpr uint8_t kBinary = 0, kEcho = 1, kSuppressGoAhead = 3, kWindowSize = 31;

  // Answers owed beyond this many bytes: the caller asks faster than it
  // reads, and is taken as gone rather than let the door's memory grow.
  static constexpr size_t kMostOwedAnswers_bytes = 4096;

  explicit TelnetLink(int socket_fd) : fd_(socket_fd) {}

  // Offers and asks at the start: the door echoes and sends characters at
  // once (so the caller's client leaves line mode), sends 8-bit bytes, and
  // would like the window size. Sent with the answers.
  void Greet();

  int InputFd() const override { return fd_; }
  int OutputFd() const override { return fd_; }
  ssize_t Read(size_t max_bytes, std::string& data) override;
  ssize_t Write(const char* bytes, size_t count) override;

  // Takes bytes as they came off the socket: the data is appended to data
  // and the answers owed are queued; exposed for tests.
  void Take(const uint8_t* bytes, size_t count, std::string& data);
  // The negotiation answers not yet sent.
  const std::string& Answers() const { return answers_; }

  // What the caller's client told of itself.
  struct WindowSize {
    int columns = 0, rows = 0;
  };
  std::optional<WindowSize> window_size() const { return window_size_; }

 private:
  enum class State : uint8_t { kData, kCarriageReturn, kCommand, kOption, kSub, kSubCommand };
  void Command(uint8_t verb, uint8_t option);
  void SubNegotiation();
  // Sends owed answers as far as the socket takes them now; false once
  // the connection is gone.
  bool SendAnswers();
  // The read or write result of a connection found gone: -1, errno set.
  ssize_t Gone() const;

  int fd_;
  State state_ = State::kData;
  uint8_t verb_ = 0;
  std::string sub_;
  std::string answers_;
  // Which options each side has agreed to, so that no agreement is
  // answered twice (the RFC's rule against negotiation loops).
  std::array<bool, 256> ours_on_{};
  std::array<bool, 256> theirs_on_{};
  std::array<bool, 256> ours_asked_{};
  std::array<bool, 256> theirs_asked_{};
  // Options of theirs or ours refused once: asked again, they are not
  // answered again (a refusal stands, RFC 1143).
  std::array<bool, 256> ours_refused_{};
  std::array<bool, 256> theirs_refused_{};
  // Why the connection is gone (0 while it stands): a send refused, or
  // more answers owed than a reading caller would leave.
  int gone_errno_ = 0;
  // A byte 255 of data whose second IAC the socket did not take.
  bool owed_iac_ = false;
  std::optional<WindowSize> window_size_;
};
