// The flrig back end: the calls it makes and how it reads their answers,
// against a scripted XML-RPC server; its time-outs; and the whole path
// against the real flrig (Debian's, headless under Xvfb) driving a radio
// simulator through a pseudo-terminal pair.
#include <cstring>
#include <future>

#include "cat/backends/flrig.h"
#include "cat/backends/serial_test_support.h"
#include "cat/cat_test_support.h"
#include "sys/child_run.h"
#include "test_support.h"

using namespace zr;
using namespace zr::test;

namespace {

// Each FakeFlrig connection yields one Call; `method` stays empty when the body has no methodName
// element, and the fake then passes that empty name to its answer.
struct Call {
    std::string head;    // request line and headers
    std::string body;
    std::string method;  // from the body
};

// Reads one HTTP request: the head up to the empty line, then as many body
// bytes as it announces.
std::optional<Call> read_call(ScriptServer& s, int fd) {
    Call c;
    // The blank line that ends the head arrives as a lone "\r", so the lines keep their carriage
    // return. Adding "\n" rebuilds the exact CRLF head that TheRequestOnTheWire compares.
    for (;;) {
        auto line = s.read_request(fd);
        // A connection that closes before the blank line gives no call, so FakeFlrig records
        // nothing and sends no answer.
        if (!line) return std::nullopt;
        c.head += *line + "\n";
        if (*line == "\r") break;
    }
    // The header is matched with this exact spelling, and 16 is the length of "Content-Length: ".
    // stoul stops at the "\r", so "Content-Length: 123\r\n" gives 123. A request without the
    // header is read with an empty body.
    auto at = c.head.find("Content-Length: ");
    std::size_t n = at == std::string::npos ? 0 : std::stoul(c.head.substr(at + 16));
    // Each recv asks for no more than the bytes still missing, so nothing past the announced body
    // is taken. A close or an error partway through (r <= 0) drops the whole call.
    while (c.body.size() < n) {
        char buf[4096];
        ssize_t r = ::recv(fd, buf, std::min(sizeof buf, n - c.body.size()), 0);
        if (r <= 0) return std::nullopt;
        c.body.append(buf, static_cast<std::size_t>(r));
    }
    // 12 is the length of "<methodName>", so "<methodName>rig.get_vfo</methodName>" yields
    // "rig.get_vfo".
    auto from = c.body.find("<methodName>"), to = c.body.find("</methodName>");
    if (from != std::string::npos && to != std::string::npos) c.method = c.body.substr(from + 12, to - from - 12);
    return c;
}

// The length header is spelled "Content-length", with a lower-case l. The keeps_open case below
// only ends because the client honours that spelling.
std::string http_ok(const std::string& body) {
    return "HTTP/1.1 200 OK\r\nServer: XMLRPC++ 0.8\r\nContent-Type: text/xml\r\nContent-length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
}

// A whole answer holding one value (given as XML).
std::string value(const std::string& xml) {
    // The value goes inside a methodResponse with CRLF and tab whitespace between the elements.
    // Plain text becomes an untyped value, as in value("USB"); typed values are passed as XML, as
    // in value("<i4>0</i4>").
    return http_ok("<?xml version=\"1.0\"?>\r\n<methodResponse><params><param>\r\n\t<value>" + xml +
                   "</value>\r\n</param></params></methodResponse>\r\n");
}

// The fault code is always -1, and `text` is inserted as it is. Callers escape XML themselves:
// "Tom &amp; Jerry" must come back from the client as "Tom & Jerry".
std::string fault(const std::string& text) {
    return http_ok("<?xml version=\"1.0\"?>\r\n<methodResponse><fault>\r\n\t<value><struct><member><name>faultCode"
                   "</name><value><i4>-1</i4></value></member><member><name>faultString</name><value>" +
                   text + "</value></member></struct></value>\r\n</fault></methodResponse>\r\n");
}

// An empty list gives an empty array, which set_data_mode treats the same as a fault: no modes.
std::string modes(std::initializer_list<const char*> names) {
    std::string xml = "<array><data>";
    for (const char* n : names) xml += std::string("<value>") + n + "</value>";
    return value(xml + "</data></array>");
}

// A scripted flrig: `answer` gives the whole HTTP answer for a method; each
// call is recorded and its connection closed after the answer.
class FakeFlrig {
public:
    using Answer = std::function<std::string(const std::string& method)>;

    // The log sits behind a shared pointer captured by the handler, and its mutex guards it
    // between the handler and calls(). Each connection carries exactly one request and one answer,
    // ended by shutdown, matching the client's "Connection: close".
    explicit FakeFlrig(Answer answer)
        : log_(std::make_shared<Log>()), server_([log = log_, answer = std::move(answer)](ScriptServer& s, int fd) {
              auto c = read_call(s, fd);
              if (!c) return;
              {
                  std::lock_guard lk(log->mu);
                  log->calls.push_back(*c);
              }
              ScriptServer::send_text(fd, answer(c->method));
              ::shutdown(fd, SHUT_RDWR);
          }) {}

    std::uint16_t port() const { return server_.port(); }
    // Returns a copy taken under the lock, so a test can walk it while the server goes on
    // appending.
    std::vector<Call> calls() {
        std::lock_guard lk(log_->mu);
        return log_->calls;
    }
    std::vector<std::string> methods() {
        std::vector<std::string> out;
        for (const auto& c : calls()) out.push_back(c.method);
        return out;
    }
    // No flrig_host is given, so the client uses its default host;
    // ConnectFailuresThroughCatConnect shows this as 127.0.0.1. The 0.15 s poll keeps status waits
    // short.
    std::string cfg(double poll_s = 0.15) const {
        return Json{{"cfg", {{"kind", "flrig"}, {"flrig_port", port()}, {"poll_s", poll_s}}}}.dump();
    }

private:
    struct Log {
        std::mutex mu;
        std::vector<Call> calls;
    };
    std::shared_ptr<Log> log_;
    ScriptServer server_;
};

// flrig with a TS-590S on 14.074 MHz USB, receiving.
std::string a_radio(const std::string& method) {
    if (method == "rig.get_xcvr") return value("TS-590S");
    if (method == "rig.get_vfo") return value("14074000");
    if (method == "rig.get_mode") return value("USB");
    if (method == "rig.get_ptt") return value("<i4>0</i4>");
    if (method == "rig.get_modes") return modes({"LSB", "USB", "CW", "FM", "AM", "FSK", "CW-R", "LSB-D", "USB-D"});
    return value("");
}

// Turns success into "" so a case can hold its expected outcome as one string.
std::string err_of(const std::expected<void, std::string>& r) { return r ? "" : r.error(); }

}  // namespace

// Names fall back to plain "FLRig" both for an empty string and for an empty array. In every case,
// connecting makes these five calls in this order: two rig.get_xcvr, then rig.get_vfo,
// rig.get_mode and rig.get_ptt.
TEST(FlrigClient, ConnectNamesTheBackEndAfterTheTransceiver) {
    ScopedXdg xdg;
    const std::pair<std::string, std::string> cases[] = {
        {value("TS-590S"), "FLRig (TS-590S)"},
        {value(""), "FLRig"},
        {value("<array><data></data></array>"), "FLRig"},
    };
    for (const auto& [xcvr, name] : cases) {
        FakeFlrig fake([&](const std::string& m) { return m == "rig.get_xcvr" ? xcvr : a_radio(m); });
        RecordingApp app;
        auto first = run_cat(app, "cat_connect", fake.cfg());
        ASSERT_TRUE(first) << first.error();
        EXPECT_EQ(first->dump(), R"({"connected":true,"online":true,"freq_hz":14074000,"mode":"USB","tx":false,"name":")" +
                                     name + R"(","detail":""})");
        EXPECT_EQ(fake.methods(), (std::vector<std::string>{"rig.get_xcvr", "rig.get_xcvr", "rig.get_vfo",
                                                            "rig.get_mode", "rig.get_ptt"}));
    }
}

TEST(FlrigClient, TheRequestOnTheWire) {
    FakeFlrig fake(a_radio);
    FlrigClient c("127.0.0.1", fake.port());
    ASSERT_TRUE(c.set_freq(7030000));
    ASSERT_TRUE(c.set_ptt(true));
    auto calls = fake.calls();
    ASSERT_EQ(calls.size(), 2u);
    // Host carries the port, and Content-Length must equal the number of body bytes the fake
    // actually read.
    EXPECT_EQ(calls[0].head, "POST /RPC2 HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(fake.port()) +
                                 "\r\nUser-Agent: ZOR-Decoder\r\nContent-Type: text/xml\r\nContent-Length: " +
                                 std::to_string(calls[0].body.size()) + "\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(calls[0].method, "rig.set_vfo");
    // The frequency goes out as a double and PTT as an i4 of 1. Only the start of the double is
    // matched, so its formatting after 7030000 is left open.
    EXPECT_NE(calls[0].body.find("<param><value><double>7030000"), std::string::npos) << calls[0].body;
    EXPECT_EQ(calls[1].method, "rig.set_ptt");
    EXPECT_NE(calls[1].body.find("<param><value><i4>1</i4></value></param>"), std::string::npos) << calls[1].body;
}

TEST(FlrigClient, StatusFromItsThreeReadings) {
    struct Case {
        std::string vfo, mode, ptt;
        const char* status;  // the JSON, or the error
    };
    // Worked readings from the cases: "14074000.6" rounds to 14074001. " 1 " counts as keyed. "2"
    // counts as not keyed. A frequency wrapped in <string> is read like a bare one. Only failures
    // of rig.get_vfo fail the status, each prefixed "lost FLRig: ".
    const std::string ok = value("USB");
    const Case cases[] = {
        {value("14074000"), ok, value("<i4>1</i4>"), R"({"online":true,"freq_hz":14074000,"mode":"USB","tx":true})"},
        {value("14074000.6"), ok, value(" 1 "), R"({"online":true,"freq_hz":14074001,"mode":"USB","tx":true})"},
        {value("<string>7030000.0</string>"), ok, value("2"), R"({"online":true,"freq_hz":7030000,"mode":"USB","tx":false})"},
        // Mode and keying that cannot be read do not fail the status.
        {value("3573000"), fault("rig busy"), "HTTP/1.1 500 Oops\r\n\r\n",
         R"({"online":true,"freq_hz":3573000,"mode":"","tx":false})"},
        {value("abc"), ok, ok, "lost FLRig: bad frequency from FLRig: abc"},
        {value("<array><data></data></array>"), ok, ok, "lost FLRig: empty reply to rig.get_vfo"},
        {"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n", ok, ok,
         "lost FLRig: FLRig answered: HTTP/1.1 404 Not Found"},
        {fault("Tom &amp; Jerry"), ok, ok, "lost FLRig: Tom & Jerry"},
        {"HTTP/1.1 200 OK\r\n", ok, ok, "lost FLRig: bad reply from FLRig"},
    };
    for (const auto& c : cases) {
        FakeFlrig fake([&](const std::string& m) {
            if (m == "rig.get_vfo") return c.vfo;
            if (m == "rig.get_mode") return c.mode;
            return c.ptt;
        });
        // The name is given here, so no rig.get_xcvr is made. The fake answers every method other
        // than vfo and mode with the ptt reply.
        FlrigClient client("127.0.0.1", fake.port(), "FLRig (K3)");
        auto s = client.status();
        // A failure is compared on its whole text; a success is compared on four fields plus the
        // given name.
        if (!s) {
            EXPECT_EQ(s.error(), c.status);
            continue;
        }
        Json j = rig_status_json(*s);
        EXPECT_EQ((Json{{"online", j["online"]}, {"freq_hz", j["freq_hz"]}, {"mode", j["mode"]}, {"tx", j["tx"]}}).dump(),
                  c.status);
        EXPECT_EQ(j["name"], "FLRig (K3)");
    }
}

// A refused connection leaves the link lost, carrying the OS error text. A fault still counts as
// an answer, so the status fails while link_lost stays empty.
TEST(FlrigClient, ALinkIsLostWhileNoFlrigAnswersAndFoundOnceOneDoes) {
    const auto refused = free_port();
    FlrigClient gone("127.0.0.1", refused);
    EXPECT_FALSE(gone.status());
    EXPECT_EQ(gone.link_lost(), "not reachable (Connection refused (os error 111))");

    // A flrig that answers, even with a fault, holds the link.
    FakeFlrig fake([](const std::string&) { return fault("rig busy"); });
    FlrigClient there("127.0.0.1", fake.port());
    EXPECT_FALSE(there.status());
    EXPECT_EQ(there.link_lost(), std::nullopt);
}

// set_mode first asks rig.get_modes and sends the radio's own spelling: "usb" becomes "USB". When
// the mode list is a fault, or has no match, the request goes out as given, XML-escaped, as "A&B"
// becomes "A&amp;B". set_data_mode picks "USB-D" from the third list and "usb" from the fourth.
TEST(FlrigClient, ModesInTheRadiosOwnSpelling) {
    struct Case {
        std::string modes_answer;
        std::function<std::expected<void, std::string>(FlrigClient&)> op;
        const char* sent;   // the string parameter of rig.set_mode; empty when none is sent
        const char* error;
    };
    const std::string faulty = fault("no modes");
    const Case cases[] = {
        {modes({"LSB", "USB"}), [](FlrigClient& c) { return c.set_mode("usb"); }, "USB", ""},
        {faulty, [](FlrigClient& c) { return c.set_mode("usb"); }, "usb", ""},
        {modes({"LSB", "USB"}), [](FlrigClient& c) { return c.set_mode("A&B"); }, "A&amp;B", ""},
        {modes({"LSB", "USB-D", "PKTUSB"}), [](FlrigClient& c) { return c.set_data_mode(); }, "USB-D", ""},
        {modes({"LSB", "usb", "CW"}), [](FlrigClient& c) { return c.set_data_mode(); }, "usb", ""},
        {faulty, [](FlrigClient& c) { return c.set_data_mode(); }, "", "FLRig reported no modes for this radio"},
        {modes({}), [](FlrigClient& c) { return c.set_data_mode(); }, "", "FLRig reported no modes for this radio"},
    };
    for (const auto& c : cases) {
        FakeFlrig fake([&](const std::string& m) { return m == "rig.get_modes" ? c.modes_answer : value(""); });
        FlrigClient client("127.0.0.1", fake.port());
        EXPECT_EQ(err_of(c.op(client)), c.error);
        auto calls = fake.calls();
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls[0].method, "rig.get_modes");
        // With no modes to choose from, set_data_mode fails after rig.get_modes alone and never
        // calls rig.set_mode.
        if (!*c.sent) {
            EXPECT_EQ(calls.size(), 1u);
            continue;
        }
        ASSERT_EQ(calls.size(), 2u);
        EXPECT_EQ(calls[1].method, "rig.set_mode");
        EXPECT_NE(calls[1].body.find(std::string("<value><string>") + c.sent + "</string></value>"), std::string::npos)
            << calls[1].body;
    }

    // A refused setting reports flrig's fault.
    FakeFlrig refusing([](const std::string&) { return fault("type error"); });
    FlrigClient client("127.0.0.1", refusing.port());
    // For set calls the fault string itself is the error, with no prefix.
    EXPECT_EQ(err_of(client.set_freq(7030000)), "type error");
    EXPECT_EQ(err_of(client.set_ptt(false)), "type error");
}

TEST(FlrigClient, AnswersEndAtTheirLengthOrTheTimeLimits) {
    using namespace std::chrono_literals;
    {
        // An answer of announced length is complete though the connection
        // stays open.
        ScriptServer keeps_open([](ScriptServer& s, int fd) {
            // The handler returns without shutting the socket, so only the 14-byte body length can
            // end the client's read.
            if (read_call(s, fd)) ScriptServer::send_text(fd, value("14074000"));
        });
        FlrigClient c("127.0.0.1", keeps_open.port());
        EXPECT_EQ(c.call_string("rig.get_vfo").value_or("?"), "14074000");
    }
    {
        // An answer without a length ends when the server closes.
        ScriptServer no_length([](ScriptServer& s, int fd) {
            if (!read_call(s, fd)) return;
            ScriptServer::send_text(fd, "HTTP/1.0 200 OK\r\n\r\n<?xml version=\"1.0\"?><methodResponse><params><param>"
                                        "<value>K3</value></param></params></methodResponse>");
            ::shutdown(fd, SHUT_RDWR);
        });
        FlrigClient c("127.0.0.1", no_length.port());
        EXPECT_EQ(c.call_string("rig.get_xcvr").value_or("?"), "K3");
    }
    // Both a silent server and a trickling one end with this same text.
    const std::string timed_out = "no reply (Connection timed out (os error 110))";
    {
        ScriptServer silent([](ScriptServer& s, int fd) {
            // wait_closed holds the connection open until the client gives up and closes it.
            if (read_call(s, fd)) s.wait_closed(fd);
        });
        FlrigClient c("127.0.0.1", silent.port());
        EXPECT_EQ(c.call_string("rig.get_vfo").error(), timed_out);
    }
    {
        // A server that keeps sending a little is cut off by the limit on
        // the whole answer.
        ScriptServer trickles([](ScriptServer& s, int fd) {
            if (!read_call(s, fd)) return;
            ScriptServer::send_text(fd, "HTTP/1.1 200 OK\r\n\r\n");
            // A space every 500 ms keeps each single read alive. The loop stops once the client
            // closes or the server is stopping, so only the limit on the whole answer ends the
            // call.
            do ScriptServer::send_text(fd, " ");
            while (!s.wait_closed(fd, 500ms) && !s.stopping());
        });
        FlrigClient c("127.0.0.1", trickles.port());
        EXPECT_EQ(c.call_string("rig.get_vfo").error(), timed_out);
    }
}

TEST(FlrigClient, ConnectFailuresThroughCatConnect) {
    ScopedXdg xdg;
    auto refused = free_port();
    const std::pair<std::string, std::string> cases[] = {
        {Json{{"cfg", {{"kind", "flrig"}, {"flrig_port", refused}}}}.dump(),
         "cannot use FLRig at 127.0.0.1:" + std::to_string(refused) +
             ": not reachable (Connection refused (os error 111))"},
        {R"({"cfg":{"kind":"flrig","flrig_host":"no-such-flrig.invalid"}})",
         "cannot use FLRig at no-such-flrig.invalid:12345: cannot resolve no-such-flrig.invalid: "},
    };
    for (const auto& [cfg, error] : cases) {
        RecordingApp app;
        auto r = run_cat(app, "cat_connect", cfg);
        ASSERT_FALSE(r) << cfg;
        EXPECT_EQ(r.error().substr(0, error.size()), error);
        // A failed connect leaves cat_status at its default: nothing stays installed.
        EXPECT_EQ(run_cat(app, "cat_status")->dump(), default_status_text());
    }
}

TEST(FlrigClient, ADisconnectDuringAnUnansweredCallAnswersAtOnce) {
    ScopedXdg xdg;
    RecordingApp app;
    // Answers the connect's calls and its first status like a radio, then
    // reads the next call and never answers it.
    std::atomic<int> calls{0};
    // Connecting takes five calls (see ConnectNamesTheBackEnd), so the sixth is query_status's
    // rig.get_vfo. That call is read and then held until the client closes.
    ScriptServer server([&](ScriptServer& s, int fd) {
        auto c = read_call(s, fd);
        if (!c) return;
        if (++calls > 5) {
            s.wait_closed(fd);
            return;
        }
        ScriptServer::send_text(fd, a_radio(c->method));
        ::shutdown(fd, SHUT_RDWR);
    });
    // A long poll interval: the read below is the only one.
    auto cfg = Json{{"cfg", {{"kind", "flrig"}, {"flrig_port", server.port()}, {"poll_s", 30}}}}.dump();
    ASSERT_TRUE(run_cat(app, "cat_connect", cfg));
    auto read = std::async(std::launch::async, [&] { return app.cat().query_status(); });
    // Waiting for the sixth call puts the disconnect while that call is pending.
    ASSERT_TRUE(eventually([&] { return calls.load() == 6; }));

    EXPECT_LT(timed_disconnect(app), kWellWithinItsOwnLimit);
    ASSERT_EQ(read.wait_for(10s), std::future_status::ready);
    // The read fails with the rig-ended text under the usual "lost FLRig: " prefix, instead of
    // waiting for a reply.
    EXPECT_EQ(read.get().error(), std::string("lost FLRig: ") + kRigEnded);
}

// ---------------------------------------------------------------- the real flrig

namespace {

// flrig, headless under Xvfb, on a TS-590S simulator behind a socat pty
// pair, its XML-RPC server on a free port.
class FlrigOnSimulator {
public:
    FlrigOnSimulator() : port_(free_port()) {
        // If the radio simulator pair is not ready, or the config script fails, flrig is never
        // started. started() then stays false, and the test reports flrig's output.
        if (!radio_.ready()) return;
        const auto d = dir_.path();
        // The script gets the config directory, the radio model, the simulator's port and the
        // XML-RPC port.
        auto conf = run_child({"sh", std::string(ZR_SOURCE_DIR) + "/tests/peers/flrig/flrig_conf.sh", (d / "cfg").string(),
                               "TS-590S", radio_.port(), std::to_string(port_)},
                              {}, 10s);
        if (!conf || conf->exit_code != 0) return;
        std::filesystem::create_directories(d / "home");
        // `$0` is the temp directory. The shell writes its own pid and then execs flrig, so the
        // pid file names flrig itself and not xvfb-run. HOME points into the temp directory.
        flrig_.emplace(
            std::vector<std::string>{"xvfb-run", "-a", "-s", "-screen 0 1024x768x24 -nolisten tcp", "sh", "-c",
                                     "echo $$ > \"$0/flrig.pid\"; exec flrig --config-dir \"$0/cfg\"", d.string()},
            d / "flrig.out", std::map<std::string, std::string>{{"HOME", (d / "home").string()}});
        eventually([&] { return listening(port_); }, 40s);
    }
    ~FlrigOnSimulator() {
        // flrig ends on SIGTERM; xvfb-run then stops its X server and ends.
        if (auto pid = std::atoi(zr_test::slurp(dir_.path() / "flrig.pid").c_str()); pid > 0) ::kill(pid, SIGTERM);
        if (flrig_ && !flrig_->wait_exit(10s)) flrig_->stop();
    }
    bool started() { return listening(port_); }
    std::uint16_t port() const { return port_; }
    // What the radio received.
    std::string sent() const { return radio_.sent(); }
    std::string why() { return zr_test::slurp(dir_.path() / "flrig.out"); }

private:
    // Members are destroyed in reverse order, so the temp directory and the radio pair outlive the
    // flrig child.
    SimPair radio_{"simts590"};
    TempDir dir_;
    std::uint16_t port_;
    std::optional<Child> flrig_;
};

}  // namespace

TEST(FlrigReal, ReadTuneModeAndKeyThroughFlrig) {
    ScopedXdg xdg;
    FlrigOnSimulator peer;
    ASSERT_TRUE(peer.started()) << "flrig did not start under Xvfb: " << peer.why();
    RecordingApp app;

    auto first = run_cat(app, "cat_connect",
                         Json{{"cfg", {{"kind", "flrig"}, {"flrig_port", peer.port()}, {"poll_s", 0.3}}}}.dump());
    ASSERT_TRUE(first) << first.error();
    EXPECT_EQ((*first)["name"], "FLRig (TS-590S)");
    EXPECT_EQ((*first)["online"], true);
    EXPECT_EQ((*first)["freq_hz"], 14074000);  // the simulator's starting frequency

    // What the simulator received from here on.
    std::size_t mark = peer.sent().size();
    auto received = [&](const char* text) {
        return eventually([&] { return peer.sent().find(text, mark) != std::string::npos; });
    };

    // The radio itself is tuned, and the poll reads the new frequency back.
    ASSERT_TRUE(run_cat(app, "cat_set_freq", R"({"hz":7074000})")->is_null());
    // 7074000 Hz reaches the radio zero-padded to eleven digits after FA, as "FA00007074000;".
    EXPECT_TRUE(received("FA00007074000;")) << peer.sent().substr(mark);
    ASSERT_TRUE(app.wait_status([](const Json& j) { return j["freq_hz"] == 7074000; }, 0, std::chrono::seconds(15)));

    mark = peer.sent().size();
    ASSERT_TRUE(run_cat(app, "cat_set_mode", R"({"mode":"cw"})")->is_null());
    // The lower-case "cw" request reaches the radio as "MD3;", and the poll reads it back in
    // capitals.
    EXPECT_TRUE(received("MD3;")) << peer.sent().substr(mark);
    ASSERT_TRUE(app.wait_status([](const Json& j) { return j["mode"] == "CW"; }, 0, std::chrono::seconds(15)));

    // Keying: the simulator cannot report it back, so the trace shows it.
    mark = peer.sent().size();
    ASSERT_TRUE(app.cat().set_ptt(true));
    EXPECT_TRUE(received("TX")) << peer.sent().substr(mark);
    mark = peer.sent().size();
    ASSERT_TRUE(app.cat().set_ptt(false));
    EXPECT_TRUE(received("RX;")) << peer.sent().substr(mark);

    // A successful cat_disconnect answers null.
    ASSERT_TRUE(run_cat(app, "cat_disconnect")->is_null());
}
