// The FTP client of the hot-key file. One control connection, one data connection, one file:
//
//   client                         server
//   connect                 ->     220 greeting (1xx lines first, multi-line allowed)
//   USER anonymous          ->     230 (done) or 331
//   PASS anonymous@         ->     230 (332, an account asked for, fails the fetch)
//   TYPE A                  ->     200
//   EPSV                    ->     229 (|||port|)   or refused: PASV -> 227 (h,h,h,h,p,p)
//                                  both refused: PORT / EPRT -> 200, the server connects
//   RETR path               ->     150 or 125, the file on the data connection, 226
//   QUIT                    ->     221
#include "terminal/script/ftp_fetch.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "terminal/script/ftp_address.h"
#include "terminal/script/ftp_reply.h"

namespace kivra::script {
namespace {

// The longest single poll while a pump is set, so the window's events are not held up for the
// whole read limit.
constexpr int64_t kPumpSliceMs = 50;
constexpr size_t kSendPiece = 512;

// A socket closed by reset (linger 0) rather than drained.
class Socket {
 public:
  explicit Socket(int fd = -1) : fd_(fd) {}
  ~Socket() { reset(); }
  // The source is left at -1, so its destructor does not close a descriptor that now belongs to
  // the new object.
  Socket(Socket&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  Socket& operator=(Socket&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = other.fd_;
      other.fd_ = -1;
    }
    return *this;
  }
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  void reset() {
    if (fd_ < 0) return;
    ::shutdown(fd_, SHUT_RDWR);
    // Linger on with a time of 0 makes close drop unsent data and return at once. It has to be set
    // before the close to have that effect.
    const linger reset_close{1, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &reset_close, sizeof reset_close);
    ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

struct Endpoint {
  sockaddr_storage address{};
  socklen_t length = 0;
  const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&address); }
  sockaddr* get() { return reinterpret_cast<sockaddr*>(&address); }
  int family() const { return address.ss_family; }
  void set_port(uint16_t port) {
    if (family() == AF_INET) reinterpret_cast<sockaddr_in*>(&address)->sin_port = htons(port);
    if (family() == AF_INET6) reinterpret_cast<sockaddr_in6*>(&address)->sin6_port = htons(port);
  }
  // Any family other than AF_INET is read as IPv6, so the endpoint must already hold an address.
  uint16_t port() const {
    if (family() == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in*>(&address)->sin_port);
    return ntohs(reinterpret_cast<const sockaddr_in6*>(&address)->sin6_port);
  }
  // The same host, ports aside.
  bool same_host(const Endpoint& other) const {
    if (family() != other.family()) return false;
    if (family() == AF_INET) {
      return reinterpret_cast<const sockaddr_in*>(&address)->sin_addr.s_addr ==
             reinterpret_cast<const sockaddr_in*>(&other.address)->sin_addr.s_addr;
    }
    return family() == AF_INET6 && std::memcmp(&reinterpret_cast<const sockaddr_in6*>(&address)->sin6_addr,
                                               &reinterpret_cast<const sockaddr_in6*>(&other.address)->sin6_addr,
                                               sizeof(in6_addr)) == 0;
  }
  std::string host_text() const {
    char text[INET6_ADDRSTRLEN] = {};
    const void* raw = family() == AF_INET ? static_cast<const void*>(&reinterpret_cast<const sockaddr_in*>(&address)->sin_addr)
                                          : static_cast<const void*>(&reinterpret_cast<const sockaddr_in6*>(&address)->sin6_addr);
    ::inet_ntop(family(), raw, text, sizeof text);
    return text;
  }
};

// One fetch from address to bytes. run parses the address, then open_control, login and retrieve
// follow in that order, each relying on the control connection and the addresses the first one
// stored. A step that fails records its reason through fail and returns false, which stops the
// chain. The limits and the pump are held by reference, so both must outlive the object.
class Fetch {
 public:
  Fetch(const FtpLimits& limits, const std::function<void()>& pump) : limits_(limits), pump_(pump) {}
  FtpResult run(std::string_view text);

 private:
  bool fail(std::string reason) {
    // The first reason is kept, as it is nearest the cause. The constant false lets a caller write
    // "return fail(...)".
    if (result_.reason.empty()) result_.reason = std::move(reason);
    return false;
  }
  bool wait_ready(int fd, short events);
  std::vector<Endpoint> resolve(const FtpAddress& address);
  Socket connect_to(const Endpoint& endpoint);
  bool open_control(const FtpAddress& address);
  int reply();
  int command(const std::string& text);
  bool login();
  Socket open_passive();
  Socket open_listener();
  Socket accept_data(const Socket& listener);
  bool retrieve(const std::string& path);
  bool read_data(const Socket& data);

  const FtpLimits& limits_;
  const std::function<void()>& pump_;
  Socket control_;
  Endpoint peer_;   // the server's address on the control connection
  Endpoint local_;  // ours
  FtpReplyReader replies_;
  FtpResult result_;
};

// Waits, pumping the window's events, until `fd` is ready; false at the read limit.
bool Fetch::wait_ready(int fd, short events) {
  // The deadline is fixed once, so interrupted polls and pump calls use up the same allowance
  // instead of restarting it.
  const int64_t due = monotonic_ms() + limits_.read_ms;
  while (true) {
    const int64_t left = due - monotonic_ms();
    if (left <= 0) return false;
    pollfd ready{fd, events, 0};
    // With a pump and a limit of 120 ms the polls last at most 50, 50 and then about 20 ms, with a
    // pump call after each that finds nothing. Without a pump one poll takes all the time left.
    const int rc = ::poll(&ready, 1, static_cast<int>(pump_ ? std::min(left, kPumpSliceMs) : left));
    // poll also returns above 0 for an error or a hang-up, so true means only that the next socket
    // call will not wait; that call then shows the outcome.
    if (rc > 0) return true;
    if (rc < 0 && errno != EINTR) return false;
    if (pump_) pump_();
  }
}

// The host's addresses. The look-up runs on a thread of its own so that it too stays within
// the read limit; a look-up still running then is left to finish on its own.
std::vector<Endpoint> Fetch::resolve(const FtpAddress& address) {
  struct Lookup {
    std::mutex lock;
    bool done = false;
    std::vector<Endpoint> found;
  };
  // Shared ownership keeps the record alive for whichever side finishes last: the thread may still
  // be in getaddrinfo after this method has returned. For the same reason the thread takes its own
  // copies of host and port and touches no member of Fetch.
  auto lookup = std::make_shared<Lookup>();
  std::thread([lookup, host = address.host, port = std::to_string(address.port)] {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* list = nullptr;
    std::vector<Endpoint> found;
    if (::getaddrinfo(host.c_str(), port.c_str(), &hints, &list) == 0) {
      for (addrinfo* a = list; a != nullptr; a = a->ai_next) {
        Endpoint e;
        std::memcpy(&e.address, a->ai_addr, a->ai_addrlen);
        e.length = a->ai_addrlen;
        found.push_back(e);
      }
      ::freeaddrinfo(list);
    }
    // The lock is taken only after the look-up has ended, so the waiting loop can test done
    // without being blocked by a slow name server.
    const std::lock_guard<std::mutex> hold(lookup->lock);
    lookup->found = std::move(found);
    lookup->done = true;
  }).detach();
  const int64_t due = monotonic_ms() + limits_.read_ms;
  while (monotonic_ms() < due) {
    {
      const std::lock_guard<std::mutex> hold(lookup->lock);
      if (lookup->done) return lookup->found;
    }
    if (pump_) pump_();
    ::usleep(10000);
  }
  // A look-up past the limit gives the same empty list as a failed one, and open_control reports
  // both as a failure to connect.
  return {};
}

Socket Fetch::connect_to(const Endpoint& endpoint) {
  Socket s(::socket(endpoint.family(), SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!s.valid()) return Socket();
  if (::connect(s.get(), endpoint.get(), endpoint.length) != 0) {
    // A non-blocking connect normally reports EINPROGRESS, and the socket turns writable once the
    // attempt is decided.
    if (errno != EINPROGRESS || !wait_ready(s.get(), POLLOUT)) return Socket();
    int error = 0;
    socklen_t size = sizeof error;
    // Writable does not mean connected, since a refused attempt wakes the poll too; SO_ERROR tells
    // the two apart.
    if (::getsockopt(s.get(), SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0) return Socket();
  }
  return s;
}

bool Fetch::open_control(const FtpAddress& address) {
  // The addresses are tried in the order the look-up gave them, and each attempt has a read limit
  // of its own, so several dead addresses add up their waits.
  for (const Endpoint& endpoint : resolve(address)) {
    control_ = connect_to(endpoint);
    if (control_.valid()) break;
  }
  if (!control_.valid()) return fail("cannot connect to " + address.host);
  // Urgent data then stays in the normal stream, where reply reads it in sequence with the other
  // bytes.
  const int on = 1;
  ::setsockopt(control_.get(), SOL_SOCKET, SO_OOBINLINE, &on, sizeof on);
  // The length goes in as the room available and comes back as the size of the address. peer_
  // later fixes where data connections may go or come from, and local_ is the address the listener
  // binds to.
  peer_.length = sizeof peer_.address;
  local_.length = sizeof local_.address;
  if (::getpeername(control_.get(), peer_.get(), &peer_.length) != 0 ||
      ::getsockname(control_.get(), local_.get(), &local_.length) != 0) {
    return fail("no addresses of the control connection");
  }
  int greeting = reply();
  while (greeting >= 100 && greeting < 200) greeting = reply();
  return greeting / 100 == 2 || fail("greeting " + std::to_string(greeting));
}

// The next reply's code, kFtpNoCode or kFtpBroken.
int Fetch::reply() {
  // Feeding nothing first asks for a reply that earlier bytes already completed. One recv can
  // bring both 150 and 226, and waiting on the socket for the second would then run into the read
  // limit.
  std::optional<int> code = replies_.feed({});
  while (!code) {
    if (!wait_ready(control_.get(), POLLIN)) return kFtpBroken;
    char buffer[512];
    const ssize_t got = ::recv(control_.get(), buffer, sizeof buffer, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return kFtpBroken;
    code = replies_.feed(std::string_view(buffer, static_cast<size_t>(got)));
  }
  return *code;
}

// Sends one command line and reads its reply; kFtpBroken when the send fails.
int Fetch::command(const std::string& text) {
  const std::string line = text + "\r\n";
  size_t sent = 0;
  while (sent < line.size()) {
    if (!wait_ready(control_.get(), POLLOUT)) return kFtpBroken;
    // A send may take fewer bytes than offered, so sent advances by what was accepted.
    // MSG_NOSIGNAL turns a closed connection into an error return instead of a SIGPIPE that would
    // end the program.
    const ssize_t n = ::send(control_.get(), line.data() + sent, std::min(kSendPiece, line.size() - sent), MSG_NOSIGNAL);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return kFtpBroken;
    sent += static_cast<size_t>(n);
  }
  return reply();
}

bool Fetch::login() {
  int code = command("USER " + std::string(kFtpUser));
  // A server that answers USER with 230 needs no password, so PASS is sent only after a 3xx reply.
  if (code / 100 == 3) code = command("PASS " + std::string(kFtpPassword));
  // A server that wants an account as well gets none: the fetch is anonymous only.
  if (code / 100 != 2) return fail("login refused (" + std::to_string(code) + ")");
  return true;
}

// The port in a 229 reply "(|||port|)" or a 227 reply "(h1,h2,h3,h4,p1,p2)"; 0 when none.
uint16_t passive_port(const std::string& line, bool extended) {
  const size_t open = line.find('(');
  if (open == std::string::npos) return 0;
  std::vector<long> numbers;
  const char* p = line.c_str() + open + 1;
  // Collects the runs of digits up to the closing bracket and skips whatever separates them, so
  // the delimiter itself does not matter.
  while (*p != '\0' && *p != ')') {
    if (*p >= '0' && *p <= '9') {
      char* end = nullptr;
      numbers.push_back(std::strtol(p, &end, 10));
      p = end;
    } else {
      ++p;
    }
  }
  long port = -1;
  if (extended && numbers.size() == 1) port = numbers[0];
  if (!extended && numbers.size() == 6 && numbers[4] >= 0 && numbers[4] < 256 && numbers[5] >= 0 && numbers[5] < 256) {
    // The port comes as high and low byte: 19 and 137 give 19 * 256 + 137 = 5001.
    port = numbers[4] * 256 + numbers[5];
  }
  return port > 0 && port < 65536 ? static_cast<uint16_t>(port) : 0;
}

// EPSV, else PASV; the data connection goes to the control connection's server only, never
// to an address a reply names.
Socket Fetch::open_passive() {
  for (const bool extended : {true, false}) {
    // A PASV reply has room for an IPv4 address only, so over IPv6 a refused EPSV leads straight
    // to the listener.
    if (!extended && peer_.family() != AF_INET) break;
    const int code = command(extended ? "EPSV" : "PASV");
    if (code == kFtpBroken) return Socket();
    // A refusal or a reply without a usable port moves on to the next command. Once a port is
    // known its connection attempt is final, and a failure there also makes retrieve try the
    // listener.
    if (code / 100 != 2) continue;
    const uint16_t port = passive_port(replies_.last_line(), extended);
    if (port == 0) continue;
    Endpoint data = peer_;
    data.set_port(port);
    return connect_to(data);
  }
  return Socket();
}

// A listener on our end of the control connection, announced with PORT (IPv4) or EPRT.
Socket Fetch::open_listener() {
  Endpoint here = local_;
  // Port 0 lets the system pick a free one, and getsockname below reads back which it was, as the
  // server has to be told.
  here.set_port(0);
  Socket s(::socket(here.family(), SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!s.valid() || ::bind(s.get(), here.get(), here.length) != 0 || ::listen(s.get(), 1) != 0) return Socket();
  here.length = sizeof here.address;
  if (::getsockname(s.get(), here.get(), &here.length) != 0) return Socket();
  std::string text;
  if (here.family() == AF_INET) {
    const auto* a = reinterpret_cast<const uint8_t*>(&reinterpret_cast<const sockaddr_in*>(&here.address)->sin_addr);
    // The address bytes are already in network order, so a[0] is the first number. Port 50000 is
    // sent as 195,80, since 195 * 256 + 80 = 50000.
    text = "PORT " + std::to_string(a[0]) + "," + std::to_string(a[1]) + "," + std::to_string(a[2]) + "," +
           std::to_string(a[3]) + "," + std::to_string(here.port() >> 8) + "," + std::to_string(here.port() & 0xFF);
  } else {
    text = "EPRT |2|" + here.host_text() + "|" + std::to_string(here.port()) + "|";
  }
  // Socket can only be moved, hence the std::move. If the server refuses the command, s closes the
  // listener on return.
  return command(text) / 100 == 2 ? std::move(s) : Socket();
}

// The server's data connection, taken only from the control connection's server.
Socket Fetch::accept_data(const Socket& listener) {
  if (!wait_ready(listener.get(), POLLIN)) return Socket();
  Endpoint from;
  from.length = sizeof from.address;
  // The accepted socket does not inherit the listener's flags on Linux, so non-blocking mode is
  // asked for again here.
  Socket data(::accept4(listener.get(), from.get(), &from.length, SOCK_NONBLOCK | SOCK_CLOEXEC));
  if (!data.valid() || !from.same_host(peer_)) return Socket();
  return data;
}

bool Fetch::read_data(const Socket& data) {
  char buffer[4096];
  while (true) {
    // The limit starts afresh for each piece, so it bounds a silence and not the length of the
    // whole transfer.
    if (!wait_ready(data.get(), POLLIN)) return fail("data connection silent");
    const ssize_t got = ::recv(data.get(), buffer, sizeof buffer, 0);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got < 0) return fail("data connection failed");
    // The server closing its side marks the end of the file; retrieve still waits for the closing
    // reply before it counts as complete.
    if (got == 0) return true;
    // Tested before the append, so bytes never grows past max_bytes; a file of exactly that size
    // is accepted.
    if (result_.bytes.size() + static_cast<size_t>(got) > limits_.max_bytes) return fail("file too large");
    result_.bytes.append(buffer, static_cast<size_t>(got));
  }
}

bool Fetch::retrieve(const std::string& path) {
  if (command("TYPE A") == kFtpBroken) return fail("TYPE A unanswered");
  // The data connection, or the listener for it, must be ready before RETR, because the server
  // starts the transfer on that command.
  Socket data = open_passive();
  Socket listener;
  if (!data.valid()) {
    listener = open_listener();
    if (!listener.valid()) return fail("no data connection");
  }
  const int started = command("RETR " + path);
  if (started / 100 != 1) return fail("RETR refused (" + std::to_string(started) + ")");
  // A valid listener means the passive way failed, and the server connects to us only after it has
  // accepted RETR.
  if (listener.valid()) {
    data = accept_data(listener);
    listener.reset();
    if (!data.valid()) return fail("no data connection from the server");
  }
  const bool read = read_data(data);
  data.reset();
  if (!read) return false;
  // The end of the data alone cannot tell a whole file from one cut short, so a 2xx reply is
  // required as well.
  const int done = reply();
  return done / 100 == 2 || fail("transfer ended with " + std::to_string(done));
}

FtpResult Fetch::run(std::string_view text) {
  const std::optional<FtpAddress> address = parse_ftp_address(text);
  if (!address) {
    fail("address refused");
  } else if (open_control(*address) && login() && retrieve(address->path)) {
    result_.ok = true;
  }
  // QUIT is a courtesy after a finished transfer, and its reply does not change the result. After
  // a failure it is left out, as the connection may be dead and would cost another wait.
  if (control_.valid() && result_.ok) command("QUIT");
  // A transfer that broke off may have left part of the file here, and the caller must not get it.
  if (!result_.ok) result_.bytes.clear();
  return std::move(result_);
}

}  // namespace

FtpResult ftp_fetch(std::string_view address, const FtpLimits& limits, const std::function<void()>& pump) {
  Fetch fetch(limits, pump);
  return fetch.run(address);
}

input::HotKeyFetcher hot_key_fetcher(FtpLimits limits, std::function<void()> pump) {
  // The closure owns its limits and pump, so it can be called long after this function returns.
  // The reason for a failure is dropped here, and the caller sees only an empty optional.
  return [limits, pump = std::move(pump)](std::string_view address) -> std::optional<std::string> {
    FtpResult result = ftp_fetch(address, limits, pump);
    if (!result.ok) return std::nullopt;
    return std::move(result.bytes);
  };
}

}  // namespace kivra::script
