// One connection to a DX-cluster node: recorded node sessions, the login,
// telnet options, the nudges, failures, reconnects and shutdown.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <future>
#include <limits>
#include <sstream>
#include <thread>
#include <utility>
#include <vector>

#include "cluster_test_support.h"
#include "vx/net.h"

using namespace zr;
using namespace zr::cluster_test;

// Each recorded session is split just after its login prompt. The reader must answer the prompt
// before the rest arrives; then the node hangs up and the spots and the closing status are
// checked.
TEST(ClusterConnection, ReplaysRealNodeSessions) {
    struct Case {
        const char* file;
        const char* prompt;  // the session waits for the callsign after this
        std::vector<std::string> calls;
        std::string last_comment;
    };
    for (const auto& c : std::vector<Case>{
             {"dxspider-session.bin", "login: ", {"JA1XYZ", "W1AW", "PY2ABC", "EA4XYZ"}, "73 de Jos\u00e9 tnx"},
             {"rbn-session.bin", "Please enter your call: ", {"W1AW", "4U1UN", "PY2ABC", "EA4XYZ"}, "FT4 -10 dB CQ"},
         }) {
        SCOPED_TRACE(c.file);
        HeadlessApp app;
        app.cluster().timings = quick();
        // With a ten-second login limit, a quick close shows that seeing the prompt sent the
        // callsign, not the limit running out.
        app.cluster().timings.login = 10s;  // the prompt, not the clock, must end the login
        const std::string bytes = fixture(c.file);
        auto cut = bytes.find(c.prompt);
        ASSERT_NE(cut, std::string::npos);
        // cut now points just past the prompt, so the first send ends exactly where the callsign
        // is awaited.
        cut += std::string_view(c.prompt).size();
        std::string login_line;
        ScriptedNode node({[&](Peer& p) {
            p.send(bytes.substr(0, cut));
            login_line = p.line();
            p.send(bytes.substr(cut));
            p.hang_up();
        }});
        // The callsign "  w1aw\t" is trimmed and upper-cased; the node sees "W1AW\r\n".
        auto r = call(app, "cluster_connect", connect_args(node.port(), "  w1aw\t"));
        ASSERT_TRUE(r.answer);
        EXPECT_TRUE(r.answer->is_null());
        // await_status answers the status it ended on, so comparing it with the same text shows
        // the status that came instead if the wait failed.
        EXPECT_EQ(await_status(app, node.key(), "Connection closed by the cluster after 0 min"),
                  "Connection closed by the cluster after 0 min");
        node.finish();
        EXPECT_EQ(login_line, "W1AW\r\n");
        auto spots = poll(app)["spots"];
        ASSERT_EQ(spots.size(), c.calls.size());
        for (std::size_t i = 0; i < spots.size(); ++i) {
            EXPECT_EQ(spots[i]["dx_call"], c.calls[i]);
            EXPECT_EQ(spots[i]["source"], node.key());
            // A fresh app numbers spots from 1, in the order their lines arrived.
            EXPECT_EQ(spots[i]["seq"], i + 1);
        }
        EXPECT_EQ(spots.back()["comment"], c.last_comment);
    }
}

TEST(ClusterConnection, LoginPromptVariants) {
    struct Case {
        const char* name;
        std::vector<std::string> sends;  // separate writes, each read before the next
        bool prompt;
        const char* last_words;
    };
    for (const auto& c : std::vector<Case>{
             {"word split across reads", {"Welcome\r\nlo", "gin: "}, true, "login:"},
             {"capital letters", {"PLEASE ENTER YOUR CALLSIGN:"}, true, "PLEASE ENTER YOUR CALLSIGN:"},
             {"greeting that merely holds a word", {"Hello callers of the world"}, true, "Hello callers of the world"},
             {"name prompt", {"Your name: "}, true, "Your name:"},
             {"no prompt", {"Welcome to the node\r\n"}, false, "Welcome to the node"},
         }) {
        SCOPED_TRACE(c.name);
        HeadlessApp app;
        app.cluster().timings = quick();
        // Prompt cases get 10 s, so only recognising the prompt can send the callsign early. The
        // no-prompt case gets 400 ms, so the callsign goes out only when that wait ends.
        app.cluster().timings.login = c.prompt ? 10s : 400ms;
        std::string got;
        Clock::time_point accepted_at, line_at;
        ScriptedNode node({[&](Peer& p) {
            accepted_at = Clock::now();
            for (auto& s : c.sends) {
                p.send(s);
                // Each write is read before the next, so "login: " in the first case really is
                // split across two reads.
                EXPECT_TRUE(p.wait_read());
            }
            got = p.line(12s);
            line_at = Clock::now();
            p.hang_up();
        }});
        const auto asked_at = Clock::now();
        ASSERT_TRUE(call(app, "cluster_connect", connect_args(node.port())).answer);
        // The node's last text, stripped of its line end and trailing space, becomes the closing
        // status; "Welcome to the node\r\n" gives "Welcome to the node".
        EXPECT_EQ(await_status(app, node.key(), std::string("Closed by the cluster: ") + c.last_words),
                  std::string("Closed by the cluster: ") + c.last_words);
        node.finish();
        EXPECT_EQ(got, "W1AW\r\n");
        // The reader's login wait starts after the connect was asked for.
        if (c.prompt) EXPECT_LT(line_at - accepted_at, 5s);
        else EXPECT_GE(line_at - asked_at, 400ms);
    }
}

// The node asks for options at once and then sends spot lines broken at awkward places. The client
// must refuse every option, keep telnet state across reads and still rebuild three spot lines.
TEST(ClusterConnection, RefusesTelnetOptionsAndAssemblesLines) {
    HeadlessApp app;
    app.cluster().timings = quick();
    app.cluster().timings.nudges = 0;
    std::string replies, login;
    ScriptedNode node({[&](Peer& p) {
        p.send("\xff\xfd\x01\xff\xfb\x03login: ");
        // The refusals and the callsign arrive in one line, so the first six bytes are split off
        // as replies and the rest is the login line.
        replies = p.line();  // the refusals come first, in one piece with nothing else
        login = replies.substr(6);
        replies.resize(std::min<std::size_t>(6, replies.size()));
        // Waiting for each piece to be read makes every send a separate read. A lone 0xFF at the
        // end of one read then has to be finished by the next.
        auto pause = [&p] { EXPECT_TRUE(p.wait_read()); };
        // A subnegotiation and a command split over reads, IAC IAC in a comment,
        // a line in three pieces, a CR LF and a bare LF line, an endless line.
        p.send("DX de G4ABC:  7010.0 JA1XYZ  CW \xff");
        pause();
        p.send("\xff up 1  1834Z\r\nDX de G4ABC:  70");
        pause();
        p.send("11.0 K1ABC  \xff\xfa\x18\x01");
        pause();
        p.send("terminal\xff");
        pause();
        // 0xF0 ends the subnegotiation opened two sends earlier; none of its bytes reach a spot,
        // so the second comment is just "x". The 100000-byte line that follows never becomes a
        // spot: only three come out.
        p.send("\xf0" "x 1835Z\n" + std::string(100000, 'z'));
        pause();
        p.send("\r\nDX de G4ABC:  7012.0 K2ABC  y \xff");
        pause();
        // This option request is split over three reads; its refusal is the last three bytes
        // expected below.
        p.send("\xfd");
        pause();
        p.send("\x18 1836Z\r\n");
        // hang_up's result adds what the client sent after the login line, which should be only
        // the third refusal.
        replies += p.hang_up();
    }});
    ASSERT_TRUE(call(app, "cluster_connect", connect_args(node.port())).answer);
    await_status(app, node.key(), "Connection closed by the cluster after 0 min");
    node.finish();
    EXPECT_EQ(replies, "\xff\xfc\x01\xff\xfe\x03\xff\xfc\x18");
    EXPECT_EQ(login, "W1AW\r\n");
    auto spots = poll(app)["spots"];
    ASSERT_EQ(spots.size(), 3u);
    // The doubled 0xFF in the comment becomes one byte, shown as U+00FF.
    EXPECT_EQ(spots[0]["comment"], "CW \u00ff up 1");
    EXPECT_EQ(spots[1]["dx_call"], "K1ABC");
    EXPECT_EQ(spots[1]["comment"], "x");
    // The line split over three sends is rebuilt: "70" and "11.0" give 7011.0 kHz.
    EXPECT_EQ(spots[1]["freq_khz"], 7011.0);
    EXPECT_EQ(spots[2]["comment"], "y");
}

// After the callsign, with quick timings, the reader sends four bare CR LF lines and then nothing
// more within the 1.2 s collected.
TEST(ClusterConnection, FourNudgesAfterTheLogin) {
    HeadlessApp app;
    app.cluster().timings = quick();
    std::string after;
    std::chrono::milliseconds first{};
    ScriptedNode node({[&](Peer& p) {
        p.send("login: ");
        p.line();
        auto t = Clock::now();
        std::string nudge = p.line(2s);
        first = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t);
        after = nudge + p.collect(1200ms);
        p.hang_up();
    }});
    ASSERT_TRUE(call(app, "cluster_connect", connect_args(node.port())).answer);
    await_status(app, node.key(), "Closed by the cluster: login:");
    node.finish();
    EXPECT_EQ(after, "\r\n\r\n\r\n\r\n");
    // The first nudge comes at least 80 ms after the callsign line was read.
    EXPECT_GE(first, 80ms);  // measured from the node's side, a little late
}

// Blank lines around the refusal are not taken as last words, and the refusal is cut to its first
// 90 characters in the status.
TEST(ClusterConnection, NodeClosingBeforeAnySpotLeavesItsLastWords) {
    HeadlessApp app;
    app.cluster().timings = quick();
    std::string refusal = "Sorry W1AW, you are already connected to 3 nodes; the limit for your call is three, bye";
    refusal += " -- and some more text past ninety characters";
    ScriptedNode node({[&](Peer& p) {
        p.send("login: ");
        p.line();
        p.send("\r\n" + refusal + "\r\n\r\n");
        p.hang_up();
    }});
    ASSERT_TRUE(call(app, "cluster_connect", connect_args(node.port())).answer);
    EXPECT_EQ(await_status(app, node.key(), "Closed by the cluster: " + refusal.substr(0, 90)),
              "Closed by the cluster: " + refusal.substr(0, 90));
}

TEST(ClusterConnection, ConnectFailures) {
    HeadlessApp app;
    app.cluster().timings = quick();
    app.cluster().timings.connect = 300ms;
    // A port nobody listens on.
    std::uint16_t closed_port = test::free_port();
    ASSERT_TRUE(call(app, "cluster_connect", connect_args(closed_port)).answer);
    std::string key = "127.0.0.1:" + std::to_string(closed_port);
    ASSERT_TRUE(eventually([&] { return status_of(app, key).starts_with("Could not connect: "); }));
    // The operating system's error text and code for the refused connect are passed through as
    // they are.
    EXPECT_EQ(status_of(app, key), "Could not connect: Connection refused (os error 111)");

    // The thread has ended on its own: disconnecting removes the stale entry
    // and its status for good, and joins the thread at once.
    ASSERT_TRUE(call(app, "cluster_disconnect", port_args(closed_port)).answer);
    EXPECT_EQ(poll(app)["status"].dump(), "{}");
    EXPECT_TRUE((*app.cluster().connections.lock())->readers.empty());
    EXPECT_TRUE((*app.cluster().connections.lock())->stopping.empty());

    // A host name with a NUL inside is looked up nowhere.
    ASSERT_TRUE(call(app, "cluster_connect", R"({"host":"127.0.0.1\u0000evil","port":7300,"call":"W1AW"})").answer);
    // The explicit length of 19 keeps the NUL inside the key; built from the literal alone, the
    // string would end at the NUL.
    const std::string nul_key = std::string("127.0.0.1\0evil:7300", 19);
    EXPECT_EQ(await_status(app, nul_key, "Could not find that host"), "Could not find that host");

    // A listener whose queue is full never answers a new connection.
    test::LoopbackPort busy(true, 0);
    // This connection fills the listener's queue, so the app's connect waits out its 300 ms limit
    // and reports a time-out.
    auto queued = vx::net::connect_tcp("127.0.0.1", std::to_string(busy.port()), 5s);
    ASSERT_TRUE(queued);
    ASSERT_TRUE(call(app, "cluster_connect", connect_args(busy.port())).answer);
    EXPECT_EQ(await_status(app, busy.target(), "Could not connect: connection timed out", 5s),
              "Could not connect: connection timed out");
}

TEST(ClusterConnection, ResetByTheNodeIsALostConnection) {
    HeadlessApp app;
    app.cluster().timings = quick();
    ScriptedNode node({[&](Peer& p) {
        p.send("login: ");
        p.line();
        p.send(spot_line(7));
        // The spot is stored before the reset ends the connection.
        EXPECT_TRUE(eventually([&] { return poll(app)["spots"].size() == 1; }));
        p.reset();
    }});
    ASSERT_TRUE(call(app, "cluster_connect", connect_args(node.port())).answer);
    EXPECT_EQ(await_status(app, node.key(), "Connection lost: Connection reset by peer (os error 104)"),
              "Connection lost: Connection reset by peer (os error 104)");
    EXPECT_EQ(poll(app)["spots"].size(), 1u);
}

// The node never sends a prompt, so the reader sits in its ten-second login wait when the
// disconnect comes. It must still send the callsign before closing and leave "disconnected".
TEST(ClusterConnection, DisconnectDuringLoginStillSendsTheCallsign) {
    HeadlessApp app;
    app.cluster().timings = quick();
    app.cluster().timings.login = 10s;
    std::promise<std::string> got;
    auto line = got.get_future();
    std::atomic<bool> accepted{false};
    ScriptedNode node({[&](Peer& p) {
        accepted = true;
        got.set_value(p.line(5s));
        p.wait_closed();
    }});
    // Trimmed of Unicode white space and upper-cased in full (ß becomes SS).
    ASSERT_TRUE(call(app, "cluster_connect", connect_args(node.port(), "\u00a0dl\u00df1abc ")).answer);
    ASSERT_TRUE(eventually([&] { return accepted.load(); }));
    ASSERT_TRUE(call(app, "cluster_disconnect", port_args(node.port())).answer);
    EXPECT_EQ(await_status(app, node.key(), "disconnected"), "disconnected");
    ASSERT_EQ(line.wait_for(5s), std::future_status::ready);
    // The no-break space and trailing space are trimmed, and full upper-casing turns ß into two
    // letters, giving DLSS1ABC.
    EXPECT_EQ(line.get(), "DLSS1ABC\r\n");
}

// The first session stays silent, so its reader is still in the login wait when a second connect
// to the same key starts a new reader on the second session.
TEST(ClusterConnection, ReconnectWhileTheOldReaderStillRuns) {
    HeadlessApp app;
    app.cluster().timings = quick();
    app.cluster().timings.login = 10s;
    std::atomic<bool> first_in{false}, first_gone{false}, release{false};
    std::string first_line;
    ScriptedNode node({
        [&](Peer& p) {  // says nothing: the first reader sits in its login wait
            first_in = true;
            first_line = p.line(5s);
            first_gone = p.wait_closed();
        },
        [&](Peer& p) {
            p.send("login: ");
            p.line();
            p.send(spot_line(1));
            release.wait(false);
            p.hang_up();
        },
    });
    ASSERT_TRUE(call(app, "cluster_connect", connect_args(node.port())).answer);
    ASSERT_TRUE(eventually([&] { return first_in.load(); }));
    ASSERT_TRUE(call(app, "cluster_connect", connect_args(node.port())).answer);
    // The new reader replaces the old one under the same key, so only one entry is left.
    EXPECT_EQ((*app.cluster().connections.lock())->readers.size(), 1u);

    // The old reader leaves its login, sends the callsign and ends; none of
    // its texts ("connected", "disconnected") may replace the new reader's.
    std::vector<std::string> seen;
    auto deadline = Clock::now() + 8s;
    // Statuses are sampled every 2 ms until the old reader has closed and the new reader's spot is
    // stored, catching any status the old reader writes briefly.
    while (!(first_gone && poll(app)["spots"].size() == 1) && Clock::now() < deadline) {
        seen.push_back(status_of(app, node.key()));
        std::this_thread::sleep_for(2ms);
    }
    ASSERT_TRUE(first_gone);
    EXPECT_EQ(first_line, "W1AW\r\n");
    // The old reader said its last words before it closed its socket.
    seen.push_back(status_of(app, node.key()));
    // The last status sampled is still the new reader's "connected", so the old reader's texts
    // were refused.
    EXPECT_EQ(seen.back(), "connected");
    for (auto& s : seen) EXPECT_NE(s, "disconnected");

    // Releasing the second session lets it hang up, which yields the new reader's own closing
    // status.
    release = true;
    release.notify_all();
    EXPECT_EQ(await_status(app, node.key(), "Connection closed by the cluster after 0 min"),
              "Connection closed by the cluster after 0 min");
}

TEST(ClusterConnection, TenThousandSpotsStreamed) {
    HeadlessApp app;
    app.cluster().timings = quick();
    constexpr int kSpots = 10000;
    std::atomic<bool> done{false};
    ScriptedNode node({[&](Peer& p) {
        p.send("login: ");
        p.line();
        std::string batch;
        for (int i = 0; i < kSpots; ++i) {
            batch += spot_line(i);
            // Spots go out in batches of a little over 50000 bytes, so lines often straddle sends.
            if (batch.size() > 50000 || i == kSpots - 1) {
                p.send(batch);
                batch.clear();
            }
        }
        p.wait_closed(20s);
        done = true;
    }});
    ASSERT_TRUE(call(app, "cluster_connect", connect_args(node.port())).answer);

    // Poll like the page while the spots arrive: numbers only ever grow.
    std::uint64_t last = 0;
    bool in_order = true;
    auto deadline = Clock::now() + 20s;
    while (last < kSpots && Clock::now() < deadline) {
        Json batch = poll(app, last);
        for (auto& s : batch["spots"]) {
            auto seq = s["seq"].get<std::uint64_t>();
            // Across all polls each sequence number must exceed the last one seen, so no spot is
            // repeated or returned out of order.
            if (seq <= last) in_order = false;
            last = seq;
        }
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_TRUE(in_order);
    ASSERT_EQ(last, static_cast<std::uint64_t>(kSpots));

    auto spots = poll(app)["spots"];
    ASSERT_EQ(spots.size(), 400u);
    for (std::size_t i = 0; i < spots.size(); ++i) {
        // Of 10000 spots the ring keeps seq 9601 to 10000. spot_line(i) is stored as seq i+1, so
        // seq 9601 carries K9600.
        ASSERT_EQ(spots[i]["seq"], kSpots - 400 + 1 + i);
        ASSERT_EQ(spots[i]["dx_call"], "K" + std::to_string(kSpots - 400 + i));
    }
    ASSERT_TRUE(call(app, "cluster_disconnect", port_args(node.port())).answer);
    EXPECT_EQ(await_status(app, node.key(), "disconnected"), "disconnected");
    EXPECT_TRUE(eventually([&] { return done.load(); }));
}

TEST(ClusterConnection, ShutdownStopsEveryReaderAtOnce) {
    HeadlessApp app;
    app.cluster().timings = quick();
    // Only a stop can end these waits in time.
    app.cluster().timings.connect = 60s;
    app.cluster().timings.read = 60s;
    app.cluster().timings.login = 60s;
    std::atomic<bool> in_login{false};
    bool closed = false;
    ScriptedNode silent({[&](Peer& p) {  // never asks for the callsign
        in_login = true;
        closed = p.wait_closed(30s);
    }});
    test::LoopbackPort full(true, 0);  // answers no new connection
    auto queued = vx::net::connect_tcp("127.0.0.1", std::to_string(full.port()), 5s);
    ASSERT_TRUE(queued);
    ASSERT_TRUE(call(app, "cluster_connect", connect_args(silent.port())).answer);
    ASSERT_TRUE(call(app, "cluster_connect", connect_args(full.port())).answer);
    ASSERT_TRUE(eventually([&] { return in_login.load(); }));
    // The connection to the full listener never completes, so its status stays "connecting" while
    // shutdown begins.
    EXPECT_EQ(await_status(app, full.target(), "connecting"), "connecting");

    const auto t0 = Clock::now();
    cluster_shutdown(app.cluster());
    EXPECT_LT(Clock::now() - t0, 10s);
    silent.finish();
    EXPECT_TRUE(closed);
    // The silent node saw its client close, and that reader's last status is "disconnected".
    EXPECT_EQ(status_of(app, silent.key()), "disconnected");
    EXPECT_TRUE((*app.cluster().connections.lock())->readers.empty());

    // After shutdown no new connection can start; the call answers an error instead.
    auto refused = call(app, "cluster_connect", connect_args(silent.port()));
    ASSERT_FALSE(refused.answer);
    EXPECT_EQ(refused.answer.error(), "Could not start the cluster connection: the program is closing");
}
