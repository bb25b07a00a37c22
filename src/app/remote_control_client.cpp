/*
 * Speaks the client side of the remote-control protocol over a Unix sequenced-packet socket, where
 * each recv yields exactly one message. All incoming traffic goes through pump. pump puts
 * four-byte answers in one queue in arrival order, other replies in a second queue with their
 * codes, and forwarded frames through onFrame. The waiting calls take their item from those
 * queues, so answers and replies that arrive while waiting for something else are kept for later
 * calls. connect must succeed first; until then, sends return false and waits return kClosed.
 */
#include "app/remote_control_client.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace busprobe {

RemoteControlClient::~RemoteControlClient() {
  disconnect();
}

bool RemoteControlClient::connect(const std::string& path, std::string& error) {
  disconnect();
  sockaddr_un address{};
  // sun_path must also hold the terminating zero copied below, so a path as long as the field is
  // refused.
  if (path.size() >= sizeof address.sun_path) {
    error = "the socket path \"" + path + "\" is too long";
    return false;
  }
  const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    error = std::string("socket: ") + std::strerror(errno);
    return false;
  }
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    const int e = errno;
    ::close(fd);
    // ENOENT means no socket file exists at the path. ECONNREFUSED means the file is there but
    // nothing is listening on it.
    if (e == ENOENT)
      error = "no socket " + path;
    else if (e == ECONNREFUSED)
      error = "the socket " + path + " is left from a copy that has ended";
    else
      error = "cannot connect to " + path + ": " + std::strerror(e);
    return false;
  }
  fd_ = fd;
  // Without this, answers and replies queued on an earlier connection would be taken as this
  // one's.
  answers_.clear();
  replies_.clear();
  return true;
}

void RemoteControlClient::disconnect() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool RemoteControlClient::send(const RemoteCode& code, const void* payload, size_t size) {
  std::vector<uint8_t> message(kRemoteCodeBytes + size);
  std::memcpy(message.data(), code.b, kRemoteCodeBytes);
  if (size > 0) std::memcpy(message.data() + kRemoteCodeBytes, payload, size);
  return sendRaw(message.data(), message.size());
}

bool RemoteControlClient::sendRaw(const void* bytes, size_t size) {
  if (fd_ < 0) return false;
  for (;;) {
    // MSG_NOSIGNAL makes a closed peer show up as an error from send instead of raising SIGPIPE.
    if (::send(fd_, bytes, size, MSG_NOSIGNAL) >= 0) return true;
    if (errno != EINTR) return false;
  }
}

RemoteControlClient::Outcome RemoteControlClient::request(const RemoteCode& code, const void* payload,
                                                          size_t size, uint32_t& answer, double timeoutMs) {
  if (!send(code, payload, size)) return Outcome::kClosed;
  return waitAnswer(answer, timeoutMs);
}

RemoteControlClient::Outcome RemoteControlClient::waitAnswer(uint32_t& answer, double timeoutMs) {
  const double deadline = clock_.nowMs() + timeoutMs;
  while (answers_.empty()) {
    const Outcome o = pump(deadline);
    if (o != Outcome::kOk) return o;
  }
  answer = answers_.front();
  answers_.pop_front();
  return Outcome::kOk;
}

RemoteControlClient::Outcome RemoteControlClient::waitReply(const RemoteCode& code,
                                                            std::vector<uint8_t>& payload, double timeoutMs) {
  const RemoteCode want = code.reply();
  const double deadline = clock_.nowMs() + timeoutMs;
  for (;;) {
    // Replies with other codes stay queued for their own waitReply.
    for (auto it = replies_.begin(); it != replies_.end(); ++it) {
      if (!(it->code == want)) continue;
      payload = std::move(it->payload);
      replies_.erase(it);
      return Outcome::kOk;
    }
    const Outcome o = pump(deadline);
    if (o != Outcome::kOk) return o;
  }
}

RemoteControlClient::Outcome RemoteControlClient::takeFrames(double timeoutMs) {
  const double deadline = clock_.nowMs() + timeoutMs;
  for (;;) {
    // Reaching the deadline ends the call with kTimeout, which is its normal end when stop never
    // says so.
    if (stop && stop()) return Outcome::kOk;
    const Outcome o = pump(deadline);
    if (o != Outcome::kOk) return o;
  }
}

RemoteControlClient::Outcome RemoteControlClient::pump(double deadlineMs) {
  if (fd_ < 0) return Outcome::kClosed;
  // Room for the longest reply; a longer message is not one of the copy's.
  uint8_t buffer[kRemoteMaxMessage + 1];
  bool got = false;
  for (;;) {
    if (interrupted && interrupted()) return Outcome::kInterrupted;
    const ssize_t n = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) return Outcome::kFailed;
      // Once something has been read and the socket is drained, the call returns so the caller can
      // check the queues.
      if (got) return Outcome::kOk;
      const double left = deadlineMs - clock_.nowMs();
      if (!(left > 0)) return Outcome::kTimeout;
      pollfd p{fd_, POLLIN, 0};
      const double ms = std::ceil(left);
      // Example: with 1500.2 ms left, ceil gives 1501, so ppoll waits 1 s and 501000000 ns.
      timespec timeout{static_cast<time_t>(ms / 1000), static_cast<long>(std::fmod(ms, 1000.0) * 1e6)};
      // ppoll waits with waitMask as the signal mask. A signal it leaves unblocked ends the wait
      // with EINTR, and the loop then checks interrupted.
      const int r = ::ppoll(&p, 1, &timeout, waitMask);
      if (r < 0 && errno != EINTR) return Outcome::kFailed;
      continue;
    }
    if (n == 0) return Outcome::kClosed;
    got = true;
    const size_t size = static_cast<size_t>(n);
    if (size == 4) {
      answers_.push_back(RemoteGet32(buffer));
      continue;
    }
    // Messages too short to hold a code are dropped.
    if (size < kRemoteCodeBytes) continue;
    RemoteCode code;
    std::memcpy(code.b, buffer, kRemoteCodeBytes);
    if (code == kRemoteForwardedFrame && size == kRemoteCodeBytes + kRemoteFrameBytes) {
      if (onFrame) onFrame(CanFrameFromBytes(buffer + kRemoteCodeBytes));
      if (stop && stop()) return Outcome::kOk;
      continue;
    }
    replies_.push_back({code, std::vector<uint8_t>(buffer + kRemoteCodeBytes, buffer + size)});
  }
}

std::string RemoteAnswerText(uint32_t answer) {
  switch (answer) {
    case kRemoteQueued:
      return "queued";
    case kRemoteRefused:
      return "refused";
    case kRemoteTooLong:
      return "refused: the message is longer than 1024 bytes";
    default:
      break;
  }
  char text[32];
  // Other values are shown as eight hex digits; for example, 5 becomes 0x00000005.
  std::snprintf(text, sizeof text, "0x%08X", answer);
  return text;
}

}  // namespace busprobe
