// The remote-control messages other programs exchange with a running copy over its Unix-domain
// socket (SOCK_SEQPACKET, so every message keeps its bounds). Shared by the copy's server and by
// the busprobe-remote client.
//
// A request is a 4-byte code (byte 0 first) and a payload of at most 1024 bytes. The copy answers
// every request at once with a 4-byte little-endian return value; requests whose code begins with
// "C" are queued and handled by the tick, which later sends a reply on the same connection: the
// request's code with bytes 2 and 3 in lower case, then its payload. Frames go to listeners as
// "CArx" + the 76-byte CanFrame. Answers are 4 bytes long, replies and frames longer, so a client
// tells them apart by their size.
//
// The reply to "CLF" (a print format) is the printed text and its terminating zero. When the
// format could not be printed the text is the error message, in the copy's current language, and
// one byte kRemotePrintFailed follows the zero: a caller that reads only the text sees it as
// before, and a caller that must tell output from error looks at that byte, not at the wording.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace busprobe {

inline constexpr size_t kRemoteCodeBytes = 4;
inline constexpr size_t kRemoteMaxPayload = 1024;
inline constexpr size_t kRemoteMaxMessage = kRemoteCodeBytes + kRemoteMaxPayload;
inline constexpr int kRemoteQueueSlots = 20;
inline constexpr int kRemoteListeners = 20;
inline constexpr size_t kRemoteFrameBytes = 76;

// Return values.
inline constexpr uint32_t kRemoteRefused = 0;              // queue full, or nothing to answer
inline constexpr uint32_t kRemoteQueued = 1;               // stored in a queue slot
inline constexpr uint32_t kRemoteVersion = 0x82000001;     // status query "v"
inline constexpr uint32_t kRemoteStatusBase = 0x82000000;  // + count ("lc") or slot ("li")
inline constexpr uint32_t kRemoteTooLong = 0x83000001;     // payload beyond 1024 bytes
// The reply payload of a request that failed or that the copy does not know.
inline constexpr int32_t kRemoteFailed = -1;
// Follows the terminating zero of a "CLf" reply whose text is an error message.
inline constexpr uint8_t kRemotePrintFailed = 0x01;

struct RemoteCode {
  uint8_t b[4] = {};
  static constexpr RemoteCode of(char c0, char c1, char c2, char c3 = 0) {
    return RemoteCode{{static_cast<uint8_t>(c0), static_cast<uint8_t>(c1), static_cast<uint8_t>(c2),
                       static_cast<uint8_t>(c3)}};
  }
  // The first three bytes name a command; byte 3 is free.
  constexpr bool is(char c0, char c1, char c2) const {
    return b[0] == static_cast<uint8_t>(c0) && b[1] == static_cast<uint8_t>(c1) &&
           b[2] == static_cast<uint8_t>(c2);
  }
  // The reply to this request: bytes 2 and 3 in lower case.
  constexpr RemoteCode reply() const {
    RemoteCode r = *this;
    for (int i = 2; i < 4; ++i)
      if (r.b[i] >= 'A' && r.b[i] <= 'Z') r.b[i] = static_cast<uint8_t>(r.b[i] - 'A' + 'a');
    return r;
  }
  constexpr bool operator==(const RemoteCode& o) const {
    return b[0] == o.b[0] && b[1] == o.b[1] && b[2] == o.b[2] && b[3] == o.b[3];
  }
};

inline constexpr RemoteCode kRemoteRegisterListener = RemoteCode::of('C', 'A', 'R');
inline constexpr RemoteCode kRemoteTransmit = RemoteCode::of('C', 'A', 'T');
inline constexpr RemoteCode kRemoteExecuteLine = RemoteCode::of('C', 'L', 'E');
inline constexpr RemoteCode kRemoteEvaluatePrint = RemoteCode::of('C', 'L', 'F');
inline constexpr RemoteCode kRemoteForwardedFrame = RemoteCode::of('C', 'A', 'r', 'x');
inline constexpr RemoteCode kRemoteQueryVersion = RemoteCode::of(0, 0, 'v');
inline constexpr RemoteCode kRemoteQueryCount = RemoteCode::of(0, 0, 'l', 'c');
inline constexpr RemoteCode kRemoteQuerySlot = RemoteCode::of(0, 0, 'l', 'i');

// The text of a "CLf" reply payload (up to its zero) and whether it reports a failure.
struct RemotePrintReply {
  std::string_view text;
  bool failed = false;
};
inline RemotePrintReply ReadRemotePrintReply(const uint8_t* payload, size_t size) {
  size_t length = 0;
  while (length < size && payload[length] != 0) ++length;
  const bool failed = length + 1 < size && payload[length + 1] == kRemotePrintFailed;
  return {std::string_view(reinterpret_cast<const char*>(payload), length), failed};
}

inline void RemotePut32(uint8_t* out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline uint32_t RemoteGet32(const uint8_t* in) {
  return static_cast<uint32_t>(in[0]) | static_cast<uint32_t>(in[1]) << 8 |
         static_cast<uint32_t>(in[2]) << 16 | static_cast<uint32_t>(in[3]) << 24;
}

}  // namespace busprobe
