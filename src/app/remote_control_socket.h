// The copy's end of the remote-control socket: a SOCK_SEQPACKET Unix-domain socket beside the
// instance lock, mode 0600, accepting connections of the same user only. Everything is
// non-blocking and driven by poll() from the tick (and between ticks while clients are busy), so
// no client, however slow, dead or flooding, can hold the tick: a connection that does not take
// what is sent gets it kept in a bounded backlog, where frames beyond the bound are dropped (and
// counted by the caller), and its further requests are left unread until it reads its answers.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace busprobe {

class Translator;

class RemoteControlSocket {
 public:
  static constexpr size_t kMaxConnections = 32;
  // Per connection: forwarded frames kept while its socket is full (about 100 ms at 100,000
  // frames/s), and answers and replies beyond which its requests are no longer read.
  static constexpr size_t kMaxBacklogFrames = 16384;
  static constexpr size_t kMaxBacklogReplies = 256;
  // Messages read from one connection in one pass.
  static constexpr int kReadsPerPass = 64;

  struct Events {
    // A message as it came; `size` is its whole size, of which at most kRemoteMaxMessage bytes
    // are there. Returns the value answered at once.
    std::function<uint32_t(uint64_t connection, const uint8_t* message, size_t size)> message;
    std::function<void(uint64_t connection)> closed;
  };

  RemoteControlSocket() = default;
  ~RemoteControlSocket();
  RemoteControlSocket(const RemoteControlSocket&) = delete;
  RemoteControlSocket& operator=(const RemoteControlSocket&) = delete;

  // Creates the socket at `path`. A socket of ours left there by a copy that crashed is replaced;
  // anything else under the name (a link, a file, another user's socket) is left alone and the
  // call fails with the reason.
  bool listen(const std::string& path, std::string& error, const Translator* translator = nullptr);
  // Closes every connection and removes the socket file (if it is still the one we made).
  void close();
  bool listening() const { return fd_ >= 0; }
  const std::string& path() const { return path_; }

  // Accepts new connections, sends what waits in backlogs, reads and answers messages, and closes
  // connections that ended. True when a message came or a connection opened or closed.
  bool poll(const Events& events);
  // A message to a connection, sent at once or kept in its backlog; false when the connection is
  // gone or, for a frame, when its backlog is full.
  bool send(uint64_t connection, const uint8_t* message, size_t size, bool isFrame);
  bool connected(uint64_t connection) const;
  size_t connectionCount() const { return connections_.size(); }
  // Some connection has messages waiting to be sent.
  bool backlogged() const;

 private:
  struct Pending {
    std::string bytes;
    bool frame;
  };
  struct Connection {
    int fd = -1;
    uint64_t id = 0;
    std::deque<Pending> backlog;
    size_t backlogFrames = 0;
    bool dead = false;
  };
  void accept();
  void flush(Connection& c);
  // Reads up to kReadsPerPass messages; true when one came.
  bool read(Connection& c, const Events& events);
  Connection* find(uint64_t id);
  const Connection* find(uint64_t id) const;

  int fd_ = -1;
  std::string path_;
  dev_t dev_ = 0;
  ino_t ino_ = 0;
  uint64_t nextId_ = 1;
  std::vector<Connection> connections_;
};

}  // namespace busprobe
