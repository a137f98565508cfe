// The sample host's missing-tile map: a small tile map server of the host's own on loopback (its
// tile map says every tile whose row plus column is a multiple of 5 is missing), and the tiles of
// one window that the library's missing-tile map knows to be missing.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>

#include "platform/model/http/MessageConnection.h"
#include "tessik/ServiceTileMap.h"

namespace {

// Answers GET /tilemap/<level>/<row>/<column>/8/8/ with the window's flags, one request per
// connection, until stopped.
class TileMapServer {
 public:
  // Leaves the socket in fd_ on failure for the destructor to close. The thread starts last, so
  // Serve finds fd_ already bound and listening.
  bool Start() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    if (fd_ < 0) return false;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(a);
    // The port is still 0 from the zeroed struct, so bind takes a free one, and getsockname writes
    // the chosen port back into a.
    if (bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 || listen(fd_, 16) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
      return false;
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { Serve(); });
    return true;
  }
  // The order matters: raise the flag, wait for Serve to leave its loop, and only then close the
  // socket it polls. After a failed Start there is no thread to join.
  ~TileMapServer() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) close(fd_);
  }
  int Port() const { return port_; }

 private:
  void Serve() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      // The 100 ms limit brings the loop back to test stop_ even when no client comes; a bare
      // accept would block and hold up the join.
      if (poll(&p, 1, 100) <= 0) continue;
      int c = accept(fd_, nullptr, nullptr);
      if (c < 0) continue;
      // One thread serves all clients, so a silent one may hold it for only 2 seconds per recv;
      // the timeout makes recv return -1, which ends the read loop.
      timeval limit{2, 0};
      setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
      std::string request;
      char buf[2048];
      ssize_t n;
      while (request.find("\r\n\r\n") == std::string::npos && request.size() < 16384 &&
             (n = recv(c, buf, sizeof(buf), 0)) > 0)
        request.append(buf, static_cast<size_t>(n));
      Reply(c, request);
      close(c);
    }
  }
  static void Reply(int c, const std::string& request) {
    int level = 0, row = 0, column = 0;
    std::string body, status = "200 OK";
    if (std::sscanf(request.c_str(), "GET /tilemap/%d/%d/%d/8/8/", &level, &row, &column) == 3) {
      body = "{\"valid\":true,\"location\":{\"left\":" + std::to_string(column) + ",\"top\":" + std::to_string(row) +
             ",\"width\":8,\"height\":8},\"data\":[";
      // Walks the window row by row: i / 8 is the row offset, i % 8 the column offset. For a
      // window at 0,0, i = 12 is row 1, column 4; the sum 5 gives "0", missing.
      for (int i = 0; i < 64; ++i)
        body += std::string(i ? "," : "") + (((row + i / 8) + (column + i % 8)) % 5 == 0 ? "0" : "1");
      body += "]}";
    } else {
      status = "404 Not Found";
      body = "{\"error\":{\"code\":404}}";
    }
    std::string answer = "HTTP/1.1 " + status + "\r\nContent-Type: application/json\r\nContent-Length: " +
                         std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    // Without MSG_NOSIGNAL, a client that has already closed its end could raise SIGPIPE and end
    // the whole process.
    send(c, answer.data(), answer.size(), MSG_NOSIGNAL);
  }

  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace

// The server is declared first and so destroyed last, after the map and the connection that talk
// to it.
int ShowSampleMissingTiles() {
  TileMapServer server;
  if (!server.Start()) {
    std::fprintf(stderr, "tile map server: cannot listen on loopback\n");
    return 1;
  }
  ComPtr<IMessageConnection> connection;
  if (FAILED(CreateObject(kMessageConnectionClass, &connection))) return 1;
  CacheUtils::ServiceTileMapHelperObject map;
  const std::string url = "http://127.0.0.1:" + std::to_string(server.Port()) + "/tilemap";
  if (FAILED(map.Connect(String::FromUtf8(url), connection))) return 1;
  map.CacheMissingTiles(3, 0, 0, 6, 6);
  std::printf("missing tiles of level 3, rows and columns 0-5 (from %s):\n", url.c_str());
  // By the server's rule, the missing tiles of row 0 are columns 0 and 5, and that of row 1 is
  // column 4.
  for (LONG row = 0; row < 6; ++row) {
    std::printf(" ");
    for (LONG column = 0; column < 6; ++column) std::printf(" %s", map.IsKnownMissingTile(3, row, column, nullptr) ? "x" : ".");
    std::printf("\n");
  }
  std::printf("  (%zu windows asked for)\n", map.KnownWindows());
  // The grid is printed even if the map is disabled, so only the return value reports that.
  return map.IsDisabled() ? 1 : 0;
}
