#include "app/remote_control_socket.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "app/remote_control_protocol.h"
#include "base/translated_format.h"

namespace busprobe {

namespace {

std::string Errno(const char* what) {
  return std::string(what) + ": " + std::strerror(errno);
}

}  // namespace

RemoteControlSocket::~RemoteControlSocket() {
  close();
}

bool RemoteControlSocket::listen(const std::string& path, std::string& error, const Translator* translator) {
  const char* p = path.c_str();
  close();
  sockaddr_un address{};
  if (path.empty() || path.size() >= sizeof address.sun_path) {
    error =
        FormatTranslated(translator, "the socket path \"%s\" does not fit a Unix-domain socket address", p);
    return false;
  }
  // We hold this copy's instance lock, so a socket under our name is one a crashed copy left.
  // Only such a socket is removed: never a link (it would be our own name pointing elsewhere),
  // nor anything another user made.
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0) {
    if (!S_ISSOCK(st.st_mode)) {
      error = FormatTranslated(translator, "\"%s\" exists and is not a socket; it is left alone", p);
      return false;
    }
    if (st.st_uid != ::geteuid()) {
      error = FormatTranslated(translator, "the socket \"%s\" belongs to another user; it is left alone", p);
      return false;
    }
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
      error =
          FormatTranslated(translator, "cannot remove the stale socket \"%s\": %s", p, std::strerror(errno));
      return false;
    }
  }
  const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    error = Errno("socket");
    return false;
  }
  // Linux gives the socket file the mode of the socket's inode: set before bind, no window opens
  // in which another user could connect.
  ::fchmod(fd, 0600);
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    error = FormatTranslated(translator, "cannot create the socket \"%s\": %s", p, std::strerror(errno));
    ::close(fd);
    return false;
  }
  if (::lstat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode) || (st.st_mode & 077) != 0 ||
      ::listen(fd, 16) != 0) {
    error = FormatTranslated(translator, "the socket \"%s\" could not be made private to this user", p);
    ::unlink(path.c_str());
    ::close(fd);
    return false;
  }
  fd_ = fd;
  path_ = path;
  dev_ = st.st_dev;
  ino_ = st.st_ino;
  return true;
}

void RemoteControlSocket::close() {
  for (Connection& c : connections_) ::close(c.fd);
  connections_.clear();
  if (fd_ < 0) return;
  ::close(fd_);
  fd_ = -1;
  // Another copy may have taken the name since (ours was removed by hand): leave its socket.
  struct stat st {};
  if (::lstat(path_.c_str(), &st) == 0 && st.st_dev == dev_ && st.st_ino == ino_) ::unlink(path_.c_str());
}

void RemoteControlSocket::accept() {
  for (;;) {
    const int fd = ::accept4(fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return;
    ucred peer{};
    socklen_t size = sizeof peer;
    // The file mode keeps other users out; the peer's credentials make sure of it (root included).
    const bool sameUser =
        ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == ::geteuid();
    if (!sameUser || connections_.size() >= kMaxConnections) {
      ::close(fd);
      continue;
    }
    // Room for bursts of forwarded frames between two of our passes (the kernel caps it).
    const int buffer = 4 << 20;
    ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
    Connection c;
    c.fd = fd;
    c.id = nextId_++;
    connections_.push_back(std::move(c));
  }
}

bool RemoteControlSocket::poll(const Events& events) {
  if (fd_ < 0) return false;
  // New connections first: a client's first message is then answered in this same pass.
  const size_t before = connections_.size();
  accept();
  bool happened = connections_.size() != before;
  if (connections_.empty()) return happened;
  std::vector<pollfd> fds(connections_.size());
  for (size_t i = 0; i < connections_.size(); ++i) {
    Connection& c = connections_[i];
    short want = POLLIN;
    if (!c.backlog.empty()) want |= POLLOUT;
    // Answers it does not read: its requests wait in its socket until it does.
    if (c.backlog.size() - c.backlogFrames >= kMaxBacklogReplies) want = POLLOUT;
    fds[i] = {c.fd, want, 0};
  }
  const bool ready = ::poll(fds.data(), fds.size(), 0) > 0;
  for (size_t i = 0; ready && i < fds.size(); ++i) {
    Connection& c = connections_[i];
    const short got = fds[i].revents;
    if (got & POLLOUT) flush(c);
    if (!c.dead && (got & (POLLIN | POLLHUP | POLLERR)) && (fds[i].events & POLLIN))
      happened = read(c, events) || happened;
    if (!c.dead && (got & (POLLHUP | POLLERR)) && !(fds[i].events & POLLIN)) c.dead = true;
  }
  for (size_t i = 0; i < connections_.size();) {
    if (!connections_[i].dead) {
      ++i;
      continue;
    }
    const uint64_t id = connections_[i].id;
    ::close(connections_[i].fd);
    connections_.erase(connections_.begin() + static_cast<std::ptrdiff_t>(i));
    if (events.closed) events.closed(id);
    happened = true;
  }
  return happened;
}

bool RemoteControlSocket::read(Connection& c, const Events& events) {
  uint8_t buffer[kRemoteMaxMessage];
  bool any = false;
  for (int n = 0; n < kReadsPerPass && !c.dead; ++n) {
    if (c.backlog.size() - c.backlogFrames >= kMaxBacklogReplies) break;
    iovec io{buffer, sizeof buffer};
    msghdr msg{};
    msg.msg_iov = &io;
    msg.msg_iovlen = 1;
    // MSG_TRUNC: the length of a message beyond the buffer, which is then refused by its size.
    const ssize_t got = ::recvmsg(c.fd, &msg, MSG_DONTWAIT | MSG_TRUNC);
    if (got < 0) {
      if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) c.dead = true;
      break;
    }
    if (got == 0) {
      // Zero bytes are the end of the connection, or an empty message of a live one.
      pollfd p{c.fd, POLLRDHUP, 0};
      if (::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR))) {
        c.dead = true;
        break;
      }
    }
    any = true;
    const uint32_t answer = events.message(c.id, buffer, static_cast<size_t>(got));
    uint8_t bytes[4];
    RemotePut32(bytes, answer);
    send(c.id, bytes, sizeof bytes, false);
  }
  return any;
}

void RemoteControlSocket::flush(Connection& c) {
  while (!c.backlog.empty()) {
    const Pending& p = c.backlog.front();
    if (::send(c.fd, p.bytes.data(), p.bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL) < 0) {
      if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) c.dead = true;
      return;
    }
    if (p.frame) --c.backlogFrames;
    c.backlog.pop_front();
  }
}

bool RemoteControlSocket::send(uint64_t connection, const uint8_t* message, size_t size, bool isFrame) {
  Connection* c = find(connection);
  if (c == nullptr || c->dead) return false;
  if (c->backlog.empty()) {
    if (::send(c->fd, message, size, MSG_DONTWAIT | MSG_NOSIGNAL) >= 0) return true;
    if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
      c->dead = true;
      return false;
    }
  }
  if (isFrame && c->backlogFrames >= kMaxBacklogFrames) return false;
  c->backlog.push_back({std::string(reinterpret_cast<const char*>(message), size), isFrame});
  if (isFrame) ++c->backlogFrames;
  return true;
}

bool RemoteControlSocket::connected(uint64_t connection) const {
  const Connection* c = find(connection);
  return c != nullptr && !c->dead;
}

bool RemoteControlSocket::backlogged() const {
  return std::any_of(connections_.begin(), connections_.end(),
                     [](const Connection& c) { return !c.backlog.empty(); });
}

RemoteControlSocket::Connection* RemoteControlSocket::find(uint64_t id) {
  for (Connection& c : connections_)
    if (c.id == id) return &c;
  return nullptr;
}

const RemoteControlSocket::Connection* RemoteControlSocket::find(uint64_t id) const {
  for (const Connection& c : connections_)
    if (c.id == id) return &c;
  return nullptr;
}

}  // namespace busprobe
