// A loopback HTTP(S) server for the HTTP client tests.
//   http_server plain            serves http on 127.0.0.1 at a free port
//   http_server tls CERT.pem     serves https with a new self-signed certificate, written to CERT.pem
// Prints the port on the first line, then answers one request per connection. It ends by itself
// after 60 seconds.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Answers canned HTTP replies, chosen by request path, over plain sockets or TLS. The listener is
// bound and listening before the port is printed, so a client that has read the port can connect
// at once. Connections are served one after another on a single thread, so a slow reply holds up
// the clients queued behind it. Conn hides whether bytes pass through OpenSSL or straight to the
// socket, which lets Serve stay the same for both modes. In tls mode one context, made before the
// socket, serves every connection.
SSL_CTX* MakeTlsContext(const char* certPath) {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  X509* cert = X509_new();
  ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
  // The validity starts an hour in the past, so a small clock difference cannot make the
  // certificate "not yet valid".
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
  X509_set_issuer_name(cert, name);
  X509V3_CTX ctx;
  X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
  // Clients match an IP address against the alternative names, and CA:TRUE lets them load this
  // certificate as their own trust root. The name localhost is not covered.
  for (auto [nid, value] : {std::pair{NID_subject_alt_name, "IP:127.0.0.1"}, std::pair{NID_basic_constraints, "critical,CA:TRUE"}}) {
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
  }
  // Signing comes last because the signature covers the names, dates and extensions set above.
  X509_sign(cert, key, EVP_sha256());
  FILE* f = std::fopen(certPath, "w");
  if (!f) return nullptr;
  PEM_write_X509(f, cert);
  std::fclose(f);
  SSL_CTX* ssl = SSL_CTX_new(TLS_server_method());
  SSL_CTX_use_certificate(ssl, cert);
  SSL_CTX_use_PrivateKey(ssl, key);
  // The context holds its own references, so these calls drop only the local ones.
  X509_free(cert);
  EVP_PKEY_free(key);
  return ssl;
}

struct Conn {
  int fd;
  SSL* ssl;
  int Read(char* b, int n) { return ssl ? SSL_read(ssl, b, n) : static_cast<int>(::read(fd, b, static_cast<size_t>(n))); }
  void Write(const std::string& s) {
    size_t done = 0;
    // One write may take only part of the data, so the loop goes on from done; on an error the
    // rest is dropped.
    while (done < s.size()) {
      int n = ssl ? SSL_write(ssl, s.data() + done, static_cast<int>(s.size() - done))
                  : static_cast<int>(::write(fd, s.data() + done, s.size() - done));
      if (n <= 0) return;
      done += static_cast<size_t>(n);
    }
  }
};

// extra must be whole header lines, each ending in CRLF, because the blank line that ends the head
// follows it directly.
std::string Answer(int status, const std::string& extra, const std::string& body) {
  return "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\nConnection: close\r\n" + extra + "\r\n" + body;
}

void Serve(Conn& c, int port, bool tls) {
  std::string request;
  char buffer[4096];
  while (request.find("\r\n\r\n") == std::string::npos) {
    int n = c.Read(buffer, sizeof buffer);
    if (n <= 0) return;
    request.append(buffer, static_cast<size_t>(n));
  }
  size_t sp = request.find(' ');
  // For "GET /ok?x=1 HTTP/1.1" the spaces are at 3 and 11, so this takes 7 characters from 4,
  // "/ok?x=1", and the next line cuts it to "/ok".
  std::string path = request.substr(sp + 1, request.find(' ', sp + 1) - sp - 1);
  path = path.substr(0, path.find('?'));
  std::string scheme = tls ? "https" : "http";
  if (path == "/ok") {
    c.Write(Answer(200, "", "hello"));
  } else if (path == "/redirect-same") {
    c.Write(Answer(302, "Location: /ok\r\n", ""));
  } else if (path == "/redirect-other") {
    c.Write(Answer(302, "Location: " + scheme + "://localhost:" + std::to_string(port) + "/ok\r\n", ""));
  } else if (path == "/redirect-loop") {
    c.Write(Answer(302, "Location: /redirect-loop\r\n", ""));
  } else if (path == "/big") {
    c.Write(Answer(200, "", std::string(2 << 20, 'b')));
  } else if (path == "/stall") {
    // Promises 100 bytes but sends 4, then keeps the connection open for six seconds before it
    // closes with 96 missing.
    c.Write("HTTP/1.1 200 X\r\nContent-Length: 100\r\nConnection: close\r\n\r\nsome");
    ::sleep(6);
  } else {
    c.Write(Answer(404, "", "not here"));
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  bool tls = std::strcmp(argv[1], "tls") == 0;
  // A client that hangs up during a reply would otherwise end the process; now the write fails and
  // Conn::Write returns.
  std::signal(SIGPIPE, SIG_IGN);
  ::alarm(60);
  SSL_CTX* ctx = tls ? MakeTlsContext(argc > 2 ? argv[2] : "cert.pem") : nullptr;
  if (tls && !ctx) return 1;
  int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  // The port stays zero, so the system picks a free one at bind and getsockname reads it back.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listener, 16) != 0) return 1;
  socklen_t len = sizeof addr;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
  int port = ntohs(addr.sin_port);
  std::printf("%d\n", port);
  std::fflush(stdout);
  for (;;) {
    int fd = ::accept(listener, nullptr, nullptr);
    if (fd < 0) continue;
    Conn c{fd, nullptr};
    if (tls) {
      c.ssl = SSL_new(ctx);
      SSL_set_fd(c.ssl, fd);
      if (SSL_accept(c.ssl) == 1) Serve(c, port, tls);
      SSL_shutdown(c.ssl);
      SSL_free(c.ssl);
    } else {
      Serve(c, port, tls);
    }
    ::close(fd);
  }
}
