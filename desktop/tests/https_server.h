// A loopback HTTPS server for the tests of the online services: it records
// every request (method, path, query, headers, body) and answers each with
// what the test's handler returns, byte for byte. Its certificate is signed by
// the test certificate authority in tests/tls, which the client is told to
// trust in place of the system's roots; verification stays on.
#pragma once

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace zr::test {

// One request as read_request parsed it: the method, target and header lines of the head, and the
// body cut to Content-Length.
struct HttpReq {
    std::string method;
    // The request target up to its first '?': "/a/b?x=1" gives path "/a/b" and query "x=1"; with
    // no '?' the query stays empty.
    std::string path;
    std::string query;  // raw, without "?"
    std::map<std::string, std::string> headers;  // names lower-cased
    std::string body;
};

// What a handler answers. serve writes the status line, a Content-Length taken from body, and
// "Connection: close", then these headers in vector order, so repeated names and their order reach
// the client unchanged.
struct HttpResp {
    // Defaults to 200, so a handler that only fills body answers success.
    int status = 200;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
};

// The folder that holds server.pem and server.key; ZR_SOURCE_DIR has to be defined when this
// header is compiled.
inline std::string tls_dir() { return std::string(ZR_SOURCE_DIR) + "/desktop/tests/tls"; }

// One listening socket on the loopback address, on a port the kernel picks, and one background
// thread. The thread serves connections one after another, each carrying one request and one
// response. The thread appends each parsed request to seen_ under mu_, and requests() copies that
// list out under the same lock.
class HttpsServer {
public:
    using Handler = std::function<HttpResp(const HttpReq&)>;

    // The TLS context comes first, so a missing certificate throws before the thread exists. Then
    // the socket binds to port 0 and reads back the port it was given. The thread starts last,
    // once ctx_, fd_ and port_ are set, because run and serve use all three.
    explicit HttpsServer(Handler h) : handler_(std::move(h)) {
        // A client that stops reading (the body cap) closes the connection
        // under a write; that must fail the write, not end the test process.
        std::signal(SIGPIPE, SIG_IGN);
        // TLS_server_method accepts whichever protocol version the client and OpenSSL agree on.
        ctx_ = SSL_CTX_new(TLS_server_method());
        if (!ctx_ || SSL_CTX_use_certificate_file(ctx_, (tls_dir() + "/server.pem").c_str(), SSL_FILETYPE_PEM) != 1 ||
            SSL_CTX_use_PrivateKey_file(ctx_, (tls_dir() + "/server.key").c_str(), SSL_FILETYPE_PEM) != 1)
            throw std::runtime_error("test server: cannot load its certificate");
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        // Zeroing the address leaves sin_port at 0, so bind takes any free port; getsockname below
        // reads which one it was.
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Up to 16 pending connections wait in the backlog while the thread serves another.
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd_, 16) != 0)
            throw std::runtime_error("test server: cannot listen");
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        // port_ is written only here, before the thread starts, so port() and base() read it
        // without a lock.
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { run(); });
    }

    // stop_ has to be set before the join, since run loops until it sees stop_. The socket and
    // context are freed only after the thread has ended, so run never polls a closed descriptor
    // and serve never uses a freed context.
    ~HttpsServer() {
        stop_ = true;
        thread_.join();
        ::close(fd_);
        SSL_CTX_free(ctx_);
    }

    int port() const { return port_; }
    std::string base() const { return "https://127.0.0.1:" + std::to_string(port_); }

    // Returns a copy, so a test can inspect it while the server thread keeps appending. A request
    // is recorded before its handler runs, so it appears here even when writing the response
    // fails.
    std::vector<HttpReq> requests() {
        std::lock_guard lock(mu_);
        return seen_;
    }

private:
    // poll waits at most 50 ms, so stop_ is noticed without a connection arriving; accept is
    // called only after poll reports the socket readable.
    void run() {
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            // A timeout and a poll error both just go round again to check stop_.
            if (::poll(&p, 1, 50) <= 0) continue;
            int c = ::accept(fd_, nullptr, nullptr);
            if (c < 0) continue;
            // With 5-second receive and send timeouts, a client that never speaks or stops reading
            // makes SSL_accept, SSL_read or SSL_write fail instead of holding the thread, and with
            // it the destructor's join, forever.
            timeval tv{5, 0};
            ::setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
            ::setsockopt(c, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
            serve(c);
            ::close(c);
        }
    }

    // The steps run in order: handshake, parse, record, call the handler, write, shut down. If the
    // handshake or the parse fails, nothing is recorded and nothing is sent; run then closes the
    // socket.
    void serve(int c) {
        SSL* ssl = SSL_new(ctx_);
        SSL_set_fd(ssl, c);
        if (SSL_accept(ssl) == 1) {
            HttpReq req;
            if (read_request(ssl, req)) {
                {
                    std::lock_guard lock(mu_);
                    seen_.push_back(req);
                }
                // The handler runs on the server thread outside mu_, so it may call requests()
                // itself.
                HttpResp resp = handler_(req);
                // Content-Length plus "Connection: close" let the client read exactly the body and
                // then end the connection.
                std::string out = "HTTP/1.1 " + std::to_string(resp.status) + " X\r\nContent-Length: " +
                                  std::to_string(resp.body.size()) + "\r\nConnection: close\r\n";
                for (const auto& [k, v] : resp.headers) out += k + ": " + v + "\r\n";
                out += "\r\n";
                out += resp.body;
                write_all(ssl, out);
                // The result of SSL_shutdown is ignored; run closes the socket after serve returns
                // either way.
                SSL_shutdown(ssl);
            }
        }
        SSL_free(ssl);
        // Clears the thread's OpenSSL error queue, so errors from a failed handshake or read do
        // not carry over into the next connection's checks.
        ERR_clear_error();
    }

    // Sends in slices of at most 1 MiB (1 << 20), which keeps each length within int. It moves
    // forward by whatever SSL_write reports and stops quietly at the first failure, such as a
    // closed peer (SIGPIPE is ignored) or a send timeout.
    static void write_all(SSL* ssl, const std::string& s) {
        std::size_t off = 0;
        while (off < s.size()) {
            int n = SSL_write(ssl, s.data() + off, static_cast<int>(std::min<std::size_t>(s.size() - off, 1 << 20)));
            if (n <= 0) return;
            off += static_cast<std::size_t>(n);
        }
    }

    // Reads until the blank line that ends the head, then parses the request line and the header
    // lines. It then reads until Content-Length body bytes have arrived. It returns false on a
    // failed read, or when no blank line has come within the size cap.
    static bool read_request(SSL* ssl, HttpReq& req) {
        std::string data;
        char buf[8192];
        std::size_t head_end;
        while ((head_end = data.find("\r\n\r\n")) == std::string::npos) {
            // The cap is checked before each read, so the head may grow to 64 KiB plus one
            // 8192-byte buffer before the read gives up.
            if (data.size() > (1 << 16)) return false;
            int n = SSL_read(ssl, buf, sizeof buf);
            if (n <= 0) return false;
            data.append(buf, static_cast<std::size_t>(n));
        }
        std::string head = data.substr(0, head_end);
        // Body bytes that arrived in the same reads as the head.
        std::string rest = data.substr(head_end + 4);
        std::size_t line_end = head.find("\r\n");
        std::string line = head.substr(0, line_end);
        // For "GET /p?q=1 HTTP/1.1", sp1 is the first space and sp2 the last, so the target
        // between them is "/p?q=1".
        std::size_t sp1 = line.find(' '), sp2 = line.rfind(' ');
        req.method = line.substr(0, sp1);
        std::string target = line.substr(sp1 + 1, sp2 - sp1 - 1);
        std::size_t q = target.find('?');
        req.path = target.substr(0, q);
        if (q != std::string::npos) req.query = target.substr(q + 1);
        // Header lines start after the request line's CRLF; when the head has no CRLF it is only
        // the request line, and the loop is skipped.
        std::size_t pos = line_end == std::string::npos ? head.size() : line_end + 2;
        while (pos < head.size()) {
            std::size_t e = head.find("\r\n", pos);
            if (e == std::string::npos) e = head.size();
            std::string h = head.substr(pos, e - pos);
            std::size_t colon = h.find(':');
            if (colon != std::string::npos) {
                std::string name = h.substr(0, colon);
                // Names are lower-cased so lookups such as "content-length" match whatever casing
                // the client sent.
                for (char& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
                // Leading spaces of the value are skipped and trailing ones kept; a repeated
                // header name keeps its last value, because assigning into the map overwrites.
                std::size_t v = h.find_first_not_of(' ', colon + 1);
                req.headers[name] = v == std::string::npos ? "" : h.substr(v);
            }
            pos = e + 2;
        }
        std::size_t want = 0;
        // Without a Content-Length header, want stays 0 and the body is empty.
        if (auto it = req.headers.find("content-length"); it != req.headers.end()) want = std::stoul(it->second);
        while (rest.size() < want) {
            int n = SSL_read(ssl, buf, sizeof buf);
            if (n <= 0) return false;
            rest.append(buf, static_cast<std::size_t>(n));
        }
        // Bytes past Content-Length are dropped.
        req.body = rest.substr(0, want);
        return true;
    }

    Handler handler_;
    SSL_CTX* ctx_ = nullptr;
    int fd_ = -1;
    int port_ = 0;
    // Written by the destructor's thread and read by the server thread, hence atomic.
    std::atomic<bool> stop_{false};
    std::thread thread_;
    // Guards seen_ only.
    std::mutex mu_;
    // Every request that parsed, in the order it arrived.
    std::vector<HttpReq> seen_;
};

}  // namespace zr::test
