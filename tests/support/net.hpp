#pragma once
// Test support shared by the unit and end-to-end tests: sockets that listen
// or connect on a Unix path or on 127.0.0.1, a listener that takes no
// connection, a pseudo-terminal, and a bounded wait for a condition. Each
// failure to set one up fails the test.

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace support {

// A stream socket bound to the Unix path `path`, not listening (a stale
// socket file once closed); -1 after failing the test.
int BindUnix(const std::string& path);
// A stream socket listening at the Unix path `path`.
int ListenUnix(const std::string& path, int backlog = 1);
// A stream socket listening on 127.0.0.1 at a port of the system's
// choosing, which `*port` receives.
int ListenLoopback(int* port, int backlog = 1);
// A stream socket connected to the one listening at the Unix path `path`.
int ConnectUnix(const std::string& path);

// A listener whose backlog is full and which takes no connection, so that a
// further connect waits (TCP retries its SYN; a Unix-domain connect
// blocks). At the Unix path `unix_path`, or on 127.0.0.1 when it is empty.
class FullListener {
 public:
  explicit FullListener(const std::string& unix_path);
  ~FullListener();
  FullListener(const FullListener&) = delete;
  FullListener& operator=(const FullListener&) = delete;

  // The Unix path, or "127.0.0.1:<port>".
  const std::string& Device() const { return device_; }
  // Bytes that reached the listener on any queued connection.
  std::string Received();

 private:
  int fd_ = -1;
  std::string device_;
  std::vector<int> fillers_;
};

// A new pseudo-terminal's master side, its slave's path in `*slave`; -1
// after failing the test when there is none.
int OpenPtyMaster(std::string* slave);

// Looks every few milliseconds until `done` holds or `limit` has passed;
// whether it holds at the end.
bool Eventually(const std::function<bool()>& done,
                std::chrono::milliseconds limit = std::chrono::seconds(10));

}  // namespace support
