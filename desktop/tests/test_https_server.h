// A loopback HTTP(S) server for the tests of every HTTPS client (the
// program's own requests, the online services, the exchange beneath both): a
// private certificate authority made at run time (never a switched-off
// check), a certificate for 127.0.0.1 signed by it, and a handler that
// answers each request, every connection on a thread of its own. Every
// request is recorded as received. The clients are told to trust the test
// authority in place of the system's through $ZR_HTTP_CA_FILE.
#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include "loopback.h"

namespace zr::test {

struct HttpReq {
    std::string method;
    std::string target;                          // path and query as sent
    std::string path;                            // the target up to "?"
    std::string query;                           // raw, without "?"
    std::map<std::string, std::string> headers;  // names in lower case
    std::vector<std::string> header_lines;       // as sent, in order
    std::string body;
};

struct HttpResp {
    int status = 200;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    bool stall = false;      // never answer (until the client gives up)
    bool no_length = false;  // body ends when the connection closes
};

// The certificate authority and the server's certificate, made once.
class TestCa {
public:
    static TestCa& get() {
        static TestCa ca;
        return ca;
    }
    const std::string& ca_file() const { return ca_file_; }
    SSL_CTX* server_ctx() const { return ctx_; }

private:
    TestCa() {
        EVP_PKEY* ca_key = EVP_EC_gen("P-256");
        X509* ca = make_cert(ca_key, nullptr, ca_key, "ZR test CA", true);
        leaf_key_ = EVP_EC_gen("P-256");
        leaf_ = make_cert(leaf_key_, ca, ca_key, "127.0.0.1", false);
        ca_file_ = (std::filesystem::temp_directory_path() / ("zr-test-ca-" + std::to_string(::getpid()) + ".pem")).string();
        FILE* f = std::fopen(ca_file_.c_str(), "w");
        PEM_write_X509(f, ca);
        std::fclose(f);
        X509_free(ca);
        EVP_PKEY_free(ca_key);
        ctx_ = SSL_CTX_new(TLS_server_method());
        SSL_CTX_use_certificate(ctx_, leaf_);
        SSL_CTX_use_PrivateKey(ctx_, leaf_key_);
    }
    ~TestCa() { std::filesystem::remove(ca_file_); }

    static void add_ext(X509* cert, X509* issuer, int nid, const char* value) {
        X509V3_CTX v3;
        X509V3_set_ctx(&v3, issuer ? issuer : cert, cert, nullptr, nullptr, 0);
        X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &v3, nid, value);
        if (!ext) throw std::runtime_error("test certificate extension");
        X509_add_ext(cert, ext, -1);
        X509_EXTENSION_free(ext);
    }

    static X509* make_cert(EVP_PKEY* key, X509* issuer, EVP_PKEY* issuer_key, const char* cn, bool is_ca) {
        static long serial = 1;
        X509* x = X509_new();
        X509_set_version(x, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(x), serial++);
        X509_gmtime_adj(X509_getm_notBefore(x), -3600);
        X509_gmtime_adj(X509_getm_notAfter(x), 7L * 24 * 3600);
        X509_set_pubkey(x, key);
        X509_NAME_add_entry_by_txt(X509_get_subject_name(x), "CN", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>(cn), -1, -1, 0);
        X509_set_issuer_name(x, issuer ? X509_get_subject_name(issuer) : X509_get_subject_name(x));
        add_ext(x, issuer, NID_subject_key_identifier, "hash");
        if (is_ca) {
            add_ext(x, issuer, NID_basic_constraints, "critical,CA:TRUE");
            add_ext(x, issuer, NID_key_usage, "critical,keyCertSign,cRLSign");
        } else {
            add_ext(x, issuer, NID_basic_constraints, "critical,CA:FALSE");
            add_ext(x, issuer, NID_key_usage, "critical,digitalSignature");
            add_ext(x, issuer, NID_ext_key_usage, "serverAuth");
            add_ext(x, issuer, NID_subject_alt_name, "IP:127.0.0.1");
            add_ext(x, issuer, NID_authority_key_identifier, "keyid");
        }
        X509_sign(x, issuer_key, EVP_sha256());
        return x;
    }

    std::string ca_file_;
    EVP_PKEY* leaf_key_ = nullptr;
    X509* leaf_ = nullptr;
    SSL_CTX* ctx_ = nullptr;
};

class TestHttpServer {
public:
    using Handler = std::function<HttpResp(const HttpReq&)>;

    explicit TestHttpServer(Handler handler, bool tls = true) : handler_(std::move(handler)), tls_(tls) {
        // A client that stops reading (the body cap) closes the connection
        // under a TLS write; that must fail the write, not end the process.
        std::signal(SIGPIPE, SIG_IGN);
        accept_thread_ = std::thread([this] { accept_loop(); });
    }

    ~TestHttpServer() {
        stop_ = true;
        accept_thread_.join();
        std::vector<std::thread> conns;
        {
            std::lock_guard lk(m_);
            conns.swap(conns_);
        }
        for (auto& t : conns) t.join();
    }

    std::uint16_t port() const { return listener_.port(); }
    std::string host() const { return listener_.target(); }
    std::string base() const { return (tls_ ? "https://" : "http://") + host(); }
    std::vector<HttpReq> requests() const {
        std::lock_guard lk(m_);
        return requests_;
    }

private:
    // One connection: plain socket or TLS on top of it.
    struct Conn {
        int fd;
        SSL* ssl = nullptr;
        long read(char* buf, int n) { return ssl ? SSL_read(ssl, buf, n) : ::recv(fd, buf, n, 0); }
        bool write(const std::string& s) {
            std::size_t off = 0;
            while (off < s.size()) {
                int chunk = static_cast<int>(std::min<std::size_t>(s.size() - off, 1 << 16));
                long n = ssl ? SSL_write(ssl, s.data() + off, chunk) : ::send(fd, s.data() + off, chunk, MSG_NOSIGNAL);
                if (n <= 0) return false;
                off += static_cast<std::size_t>(n);
            }
            return true;
        }
    };

    void accept_loop() {
        while (!stop_) {
            pollfd p{listener_.fd(), POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            int c = ::accept4(listener_.fd(), nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0) continue;
            std::lock_guard lk(m_);
            conns_.emplace_back([this, c] { serve(c); });
        }
    }

    // Waits until the client has closed or the server stops.
    void stall(int fd) {
        char b;
        while (!stop_) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 50) > 0 && ::recv(fd, &b, 1, MSG_PEEK) <= 0) return;
        }
    }

    void serve(int fd) {
        timeval tv{5, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        Conn conn{fd};
        if (tls_) {
            conn.ssl = SSL_new(TestCa::get().server_ctx());
            SSL_set_fd(conn.ssl, fd);
            if (SSL_accept(conn.ssl) != 1) {
                finish(conn);
                return;
            }
        }
        HttpReq req;
        if (read_request(conn, req)) {
            {
                std::lock_guard lk(m_);
                requests_.push_back(req);
            }
            HttpResp resp = handler_(req);
            if (resp.stall) {
                stall(fd);
            } else {
                std::string head = "HTTP/1.1 " + std::to_string(resp.status) + " X\r\nConnection: close\r\n";
                for (const auto& [k, v] : resp.headers) head += k + ": " + v + "\r\n";
                if (!resp.no_length) head += "Content-Length: " + std::to_string(resp.body.size()) + "\r\n";
                conn.write(head + "\r\n") && conn.write(resp.body);
            }
        }
        finish(conn);
    }

    static void finish(Conn& conn) {
        if (conn.ssl) {
            SSL_shutdown(conn.ssl);
            SSL_free(conn.ssl);
        }
        ::close(conn.fd);
    }

    static bool read_request(Conn& conn, HttpReq& req) {
        std::string data;
        char buf[4096];
        std::size_t end;
        while ((end = data.find("\r\n\r\n")) == std::string::npos) {
            long n = conn.read(buf, sizeof buf);
            if (n <= 0 || data.size() > (1 << 20)) return false;
            data.append(buf, static_cast<std::size_t>(n));
        }
        std::string head = data.substr(0, end);
        req.body = data.substr(end + 4);
        std::size_t line_end = head.find("\r\n");
        std::string first = head.substr(0, line_end);
        std::size_t s1 = first.find(' '), s2 = first.rfind(' ');
        req.method = first.substr(0, s1);
        req.target = first.substr(s1 + 1, s2 - s1 - 1);
        std::size_t q = req.target.find('?');
        req.path = req.target.substr(0, q);
        if (q != std::string::npos) req.query = req.target.substr(q + 1);
        std::size_t pos = line_end == std::string::npos ? head.size() : line_end + 2;
        while (pos < head.size()) {
            std::size_t e = head.find("\r\n", pos);
            if (e == std::string::npos) e = head.size();
            std::string line = head.substr(pos, e - pos);
            req.header_lines.push_back(line);
            std::size_t colon = line.find(':');
            std::string name = line.substr(0, colon);
            for (auto& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
            std::size_t v = line.find_first_not_of(' ', colon + 1);
            req.headers[name] = v == std::string::npos ? "" : line.substr(v);
            pos = e + 2;
        }
        std::size_t want = req.headers.count("content-length") ? std::stoul(req.headers["content-length"]) : 0;
        while (req.body.size() < want) {
            long n = conn.read(buf, sizeof buf);
            if (n <= 0) return false;
            req.body.append(buf, static_cast<std::size_t>(n));
        }
        return true;
    }

    Handler handler_;
    bool tls_;
    LoopbackPort listener_{true};
    std::atomic<bool> stop_{false};
    std::thread accept_thread_;
    mutable std::mutex m_;
    std::vector<std::thread> conns_;
    std::vector<HttpReq> requests_;
};

// Makes every HTTPS client trust the test authority in place of the
// system's for the life of the object.
class ScopedTestCa {
public:
    ScopedTestCa() { ::setenv("ZR_HTTP_CA_FILE", TestCa::get().ca_file().c_str(), 1); }
    ~ScopedTestCa() { ::unsetenv("ZR_HTTP_CA_FILE"); }
    ScopedTestCa(const ScopedTestCa&) = delete;
    ScopedTestCa& operator=(const ScopedTestCa&) = delete;
};

// Trusts the test authority and points the site host at `host` for the life
// of the object.
class ScopedSite {
public:
    explicit ScopedSite(const std::string& host) { ::setenv("ZR_SITE_HOST", host.c_str(), 1); }
    ~ScopedSite() { ::unsetenv("ZR_SITE_HOST"); }

private:
    ScopedTestCa ca_;
};

}  // namespace zr::test
