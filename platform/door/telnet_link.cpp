// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
// Telnet as RFC 854 and the option RFCs (856 binary, 857 echo, 858
// suppress-go-ahead, 1073 window size) have it, with
// RFC 1143's rule that an option already agreed is not answered again.
#include "telnet_link.h"

#include <errno.h>
#include <sys/socket.h>

namespace {

constexpr uint8_t kIac = 255, kDont = 254, kDo = 253, kWont = 252, kWill = 251, kSb = 250, kSe = 240;
constexpr uint8_t kCr = 13;
// Longer than any sub-negotiation this link reads: the rest is dropped.
constexpr size_t kLongestSub = 64;

bool OursKnown(uint8_t option) {
  return option == TelnetLink::kEcho || option == TelnetLink::kSuppressGoAhead || option == TelnetLink::kBinary;
}
bool TheirsKnown(uint8_t option) {
  return option == TelnetLink::kWindowSize || option == TelnetLink::kSuppressGoAhead ||
         option == TelnetLink::kBinary;
}

std::string Verb(uint8_t verb, uint8_t option) { return {static_cast<char>(kIac), static_cast<char>(verb), static_cast<char>(option)}; }

// A send that raises no SIGPIPE on a closed connection and never blocks:
// a full socket says EAGAIN, and the session waits for room (or for its
// limits) itself.
ssize_t Send(int fd, const char* bytes, size_t count) { return send(fd, bytes, count, MSG_NOSIGNAL | MSG_DONTWAIT); }

bool TryAgain(int error) { return error == EAGAIN || error == EWOULDBLOCK || error == EINTR; }

}  // namespace

void TelnetLink::Greet() {
  for (uint8_t option : {kEcho, kSuppressGoAhead, kBinary}) {
    answers_ += Verb(kWill, option);
    ours_asked_[option] = true;
  }
  answers_ += Verb(kDo, kWindowSize);
  theirs_asked_[kWindowSize] = true;
  SendAnswers();
}

void TelnetLink::Command(uint8_t verb, uint8_t option) {
  switch (verb) {
    case kDo:
      if (!OursKnown(option)) {
        if (!ours_refused_[option]) answers_ += Verb(kWont, option);
        ours_refused_[option] = true;
      } else if (!ours_on_[option]) {
        ours_on_[option] = true;
        if (!ours_asked_[option]) answers_ += Verb(kWill, option);
      }
      ours_asked_[option] = false;
      break;
    case kDont:
      if (ours_on_[option]) {
        ours_on_[option] = false;
        if (!ours_asked_[option]) answers_ += Verb(kWont, option);
      }
      ours_asked_[option] = false;
      break;
    case kWill:
      if (!TheirsKnown(option)) {
        if (!theirs_refused_[option]) answers_ += Verb(kDont, option);
        theirs_refused_[option] = true;
      } else if (!theirs_on_[option]) {
        theirs_on_[option] = true;
        if (!theirs_asked_[option]) answers_ += Verb(kDo, option);
      }
      theirs_asked_[option] = false;
      break;
    case kWont:
      if (theirs_on_[option]) {
        theirs_on_[option] = false;
        if (!theirs_asked_[option]) answers_ += Verb(kDont, option);
      }
      theirs_asked_[option] = false;
      break;
    default:
      break;
  }
}

void TelnetLink::SubNegotiation() {
  if (sub_.empty()) return;
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(sub_[i]); };
  if (byte(0) == kWindowSize && sub_.size() == 5) {
    window_size_ = WindowSize{byte(1) * 256 + byte(2), byte(3) * 256 + byte(4)};
  }
}

void TelnetLink::Take(const uint8_t* bytes, size_t count, std::string& data) {
  for (size_t i = 0; i < count; ++i) {
    const uint8_t byte = bytes[i];
    switch (state_) {
      case State::kCarriageReturn:
        state_ = State::kData;
        // CR NUL is a bare Enter; CR LF is Enter too, and the key decoder
        // takes the LF after a CR as part of it.
        if (byte == 0) break;
        [[fallthrough]];
      case State::kData:
        if (byte == kIac) {
          state_ = State::kCommand;
        } else {
          data += static_cast<char>(byte);
          if (byte == kCr) state_ = State::kCarriageReturn;
        }
        break;
      case State::kCommand:
        state_ = State::kData;
        if (byte == kIac) {
          data += static_cast<char>(kIac);
        } else if (byte >= kWill && byte <= kDont) {
          verb_ = byte;
          state_ = State::kOption;
        } else if (byte == kSb) {
          sub_.clear();
          state_ = State::kSub;
        }
        // Go-ahead, no-operation and the other commands mean nothing here.
        break;
      case State::kOption:
        Command(verb_, byte);
        state_ = State::kData;
        break;
      case State::kSub:
        if (byte == kIac) {
          state_ = State::kSubCommand;
        } else if (sub_.size() < kLongestSub) {
          sub_ += static_cast<char>(byte);
        }
        break;
      case State::kSubCommand:
        if (byte == kIac) {
          if (sub_.size() < kLongestSub) sub_ += static_cast<char>(kIac);
          state_ = State::kSub;
        } else {
          if (byte == kSe) SubNegotiation();
          state_ = State::kData;
        }
        break;
    }
  }
}

bool TelnetLink::SendAnswers() {
  if (gone_errno_ != 0) return false;
  while (!answers_.empty()) {
    const ssize_t sent = Send(fd_, answers_.data(), answers_.size());
    if (sent > 0) {
      answers_.erase(0, static_cast<size_t>(sent));
      continue;
    }
    if (sent < 0 && TryAgain(errno)) break;  // the rest goes with the next read or write
    gone_errno_ = sent < 0 ? errno : EPIPE;
    return false;
  }
  if (answers_.size() > kMostOwedAnswers_bytes) {
    // The caller has not read for as long as that took to ask: as good as
    // a connection reset.
    gone_errno_ = ECONNRESET;
    return false;
  }
  return true;
}

ssize_t TelnetLink::Gone() const {
  errno = gone_errno_;
  return -1;
}

ssize_t TelnetLink::Read(size_t max_bytes, std::string& data) {
  if (gone_errno_ != 0) return Gone();
  uint8_t bytes[512];
  const ssize_t count = read(fd_, bytes, max_bytes < sizeof bytes ? max_bytes : sizeof bytes);
  if (count > 0) {
    Take(bytes, static_cast<size_t>(count), data);
    if (!SendAnswers()) return Gone();
  }
  return count;
}

ssize_t TelnetLink::Write(const char* bytes, size_t count) {
  // Answers go out whole before more data, so that none lands inside a
  // doubled IAC.
  if (!SendAnswers()) return Gone();
  if (!answers_.empty()) {
    errno = EAGAIN;
    return -1;
  }
  if (owed_iac_) {
    const char iac = static_cast<char>(kIac);
    const ssize_t sent = Send(fd_, &iac, 1);
    if (sent != 1) return sent;
    owed_iac_ = false;
  }
  if (count == 0) return 0;
  if (static_cast<uint8_t>(bytes[0]) == kIac) {
    // Byte 255 goes as IAC IAC; a half sent owes the other.
    const char doubled[2] = {static_cast<char>(kIac), static_cast<char>(kIac)};
    const ssize_t sent = Send(fd_, doubled, 2);
    if (sent <= 0) return sent;
    owed_iac_ = sent == 1;
    return 1;
  }
  size_t span = 1;
  while (span < count && static_cast<uint8_t>(bytes[span]) != kIac) ++span;
  return Send(fd_, bytes, span);
}
