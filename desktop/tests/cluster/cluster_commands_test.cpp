// The cluster commands: their arguments, the ring of spots polled after a
// sequence number, and whose status a key shows.
#include <gtest/gtest.h>

#include <string>

#include "cluster_test_support.h"

using namespace zr;
using namespace zr::cluster_test;

// Each bad argument set must come back as an error text. The blank callsign case shows that a tab
// and the ideographic space U+3000 both count as white space, so the call is blank. The other
// cases show the argument reader's own messages for a missing key, a port past 65535, a negative
// port and a fractional sequence number.
TEST(ClusterCommands, ArgumentsAndBlankCallsign) {
    HeadlessApp app;
    struct Case {
        const char* name;
        const char* args;
        const char* error;
    };
    for (auto c : std::vector<Case>{
             {"cluster_connect", R"({"host":"h","port":7300,"call":" \t\u3000"})",
              "Set your callsign in Settings first: the cluster asks who you are."},
             {"cluster_connect", R"({"port":7300,"call":"W1AW"})",
              "invalid args `host` for command `cluster_connect`: command cluster_connect missing required key host"},
             {"cluster_connect", R"({"host":"h","port":70000,"call":"W1AW"})",
              "invalid args `port` for command `cluster_connect`: invalid value: integer `70000`, expected u16"},
             {"cluster_connect", R"({"host":"h","port":7300})",
              "invalid args `call` for command `cluster_connect`: command cluster_connect missing required key call"},
             {"cluster_disconnect", R"({"host":"h","port":-1})",
              "invalid args `port` for command `cluster_disconnect`: invalid value: integer `-1`, expected u16"},
             {"cluster_poll", R"({"after":1.5})",
              "invalid args `after` for command `cluster_poll`: invalid type: floating point `1.5`, expected u64"},
         }) {
        // call reports whether the command was known and whether it answered, apart from the
        // answer itself, so a rejected argument still counts as answered.
        auto r = call(app, c.name, c.args);
        ASSERT_TRUE(r.known && r.answered) << c.name;
        ASSERT_FALSE(r.answer) << c.name << " " << c.args;
        EXPECT_EQ(r.answer.error(), c.error);
    }
    // Nothing was started or recorded.
    EXPECT_TRUE((*app.cluster().connections.lock())->readers.empty());
    // An empty status map and spot list after every failure show that no rejected call reached the
    // shared cluster state.
    EXPECT_EQ(poll(app).dump(), R"({"spots":[],"status":{}})");
}

TEST(ClusterCommands, RingKeepsTheNewest400AndPollsAfterASequenceNumber) {
    HeadlessApp app;
    auto& shared = *app.cluster().shared;
    set_cluster_status(shared, "b.example:7300", 1, "connected");
    set_cluster_status(shared, "a.example:23", 2, "Connection lost: Broken pipe (os error 32)");
    // 401 spots get sequence numbers 1 to 401. The ring keeps 400, so seq 1 (K1) drops out, the
    // oldest kept is seq 2 (K2) and the newest is seq 401.
    for (int i = 1; i <= 401; ++i) {
        ClusterSpot s;
        s.dx_call = "K" + std::to_string(i);
        // Only the newest spot gets NaN as its frequency, so the JSON check below can see how a
        // non-number is written.
        s.freq_khz = i == 401 ? std::numeric_limits<double>::quiet_NaN() : 14000.5;
        store_spot(shared, s);
    }
    auto all = poll(app, 0);
    ASSERT_EQ(all["spots"].size(), 400u);
    EXPECT_EQ(all["spots"][0]["seq"], 2);
    EXPECT_EQ(all["spots"][0]["dx_call"], "K2");
    EXPECT_EQ(all["spots"][399]["seq"], 401);
    // Status keys come out sorted, a.example before b.example, although b.example was set first.
    EXPECT_EQ(all["status"].dump(),
              R"j({"a.example:23":"Connection lost: Broken pipe (os error 32)","b.example:7300":"connected"})j");

    // Polling after 399 gives only the spots with a larger number: 400 and 401, two in all.
    auto tail = poll(app, 399);
    ASSERT_EQ(tail["spots"].size(), 2u);
    EXPECT_EQ(tail["spots"][0]["seq"], 400);
    // Members in declared order; a frequency that is not a number is null.
    std::vector<std::string> keys;
    for (auto& [k, v] : tail["spots"][1].items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"seq", "spotter", "freq_khz", "dx_call", "comment", "time_utc", "source",
                                              "got_ms"}));
    EXPECT_TRUE(tail["spots"][1]["freq_khz"].is_null());
    EXPECT_EQ(tail["spots"][0]["freq_khz"], 14000.5);
    auto now_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count();
    // got_ms is the wall-clock time of storing, in milliseconds since the epoch, checked within a
    // minute of now.
    EXPECT_NEAR(tail["spots"][1]["got_ms"].get<double>(), static_cast<double>(now_ms), 60000.0);

    // Past the newest number no spots come back, but the whole status map still does.
    auto none = poll(app, 401);
    EXPECT_TRUE(none["spots"].empty());
    EXPECT_EQ(none["status"].size(), 2u);

    // A key never connected: null, nothing changes.
    auto d = call(app, "cluster_disconnect", R"({"host":"c.example","port":7300})");
    ASSERT_TRUE(d.answer);
    // A key that was never connected answers null rather than an error.
    EXPECT_TRUE(d.answer->is_null());
    EXPECT_EQ(poll(app, 401)["status"].size(), 2u);
    // A known key loses its status; its spots stay.
    ASSERT_TRUE(call(app, "cluster_disconnect", R"({"host":"a.example","port":23})").answer);
    EXPECT_EQ(poll(app, 0)["status"].dump(), R"({"b.example:7300":"connected"})");
    // The 400 spots, including those from a.example, outlive the removal of its status.
    EXPECT_EQ(poll(app, 0)["spots"].size(), 400u);
}

// Each write carries a connection number. A number below the highest one seen for the key is
// refused, and an equal one is accepted, so an older connection cannot overwrite a newer one's
// status.
TEST(ClusterCommands, OnlyTheNewestConnectionWritesAKeysStatus) {
    SharedCluster shared;
    EXPECT_TRUE(set_cluster_status(shared, "n:1", 1, "connecting"));
    EXPECT_TRUE(set_cluster_status(shared, "n:1", 3, "connecting"));
    EXPECT_FALSE(set_cluster_status(shared, "n:1", 1, "disconnected"));
    // 2 is refused although it is above 1: the bar is the highest number seen for n:1, which is 3.
    EXPECT_FALSE(set_cluster_status(shared, "n:1", 2, "connected"));
    EXPECT_TRUE(set_cluster_status(shared, "n:1", 3, "connected"));
    EXPECT_TRUE(set_cluster_status(shared, "n:2", 1, "connected"));  // keys are independent
    EXPECT_EQ((*shared.lock())->status.at("n:1"), "connected");
}
