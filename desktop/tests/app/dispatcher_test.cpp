/*
 * Checks the command dispatcher: how names are matched and the fixed texts for missing, mistyped
 * or unreadable arguments. It also covers the typed readers on Args, which thread answers each
 * kind of command, and how a throwing handler or a failed lock holder becomes an error. Calls go
 * through a headless App, so every answer or refusal is seen as a caller would see it. Refused
 * calls are also checked for leaving no files behind.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "test_support.h"
#include "vx/poison_mutex.h"

using namespace zr;
using zr::test::call;

TEST(Dispatcher, NamesMatchWholeAndCaseSensitively) {
    HeadlessApp app;
    // Prefixes, case changes, surrounding spaces, an extra letter and the empty name all miss,
    // because lookup compares the whole name exactly.
    for (const char* name : {"app_inf", "App_info", " app_info", "app_info ", "app_infoo", ""}) {
        auto c = call(app, name);
        EXPECT_FALSE(c.known) << name;
        EXPECT_EQ(Dispatcher::not_found_text(name), std::string("Command ") + name + " not found");
    }
    auto ok = call(app, "app_info");
    ASSERT_TRUE(ok.known && ok.answered && ok.answer);
}

TEST(Dispatcher, EveryCommandIsListedOnce) {
    std::set<std::string_view> seen;
    for (const auto& c : command_table()) {
        EXPECT_TRUE(seen.insert(c.name).second) << c.name;
        EXPECT_GE(c.name.size(), 7u);
        EXPECT_LE(c.name.size(), 20u);
    }
}

TEST(Dispatcher, ArgumentErrorsHaveTheFixedTexts) {
    struct Case {
        const char* args;
        const char* error;
    };
    // Keys are looked up case-sensitively, so JSON does not stand in for json, and an array
    // payload has no keys at all. null and a number are type errors whose text names what was
    // found and what was expected.
    const Case cases[] = {
        {"{}", "invalid args `json` for command `save_settings`: command save_settings missing required key json"},
        {R"({"JSON":"x"})", "invalid args `json` for command `save_settings`: command save_settings missing required key json"},
        {R"({"json":null})", "invalid args `json` for command `save_settings`: invalid type: null, expected a string"},
        {R"({"json":5})", "invalid args `json` for command `save_settings`: invalid type: integer `5`, expected a string"},
        {"[1]", "invalid args `json` for command `save_settings`: command save_settings missing required key json"},
    };
    zr::test::ScopedXdg xdg;
    HeadlessApp app;
    for (const auto& c : cases) {
        auto r = call(app, "save_settings", c.args);
        ASSERT_TRUE(r.known && r.answered);
        ASSERT_FALSE(r.answer) << c.args;
        EXPECT_EQ(r.answer.error(), c.error);
    }
    // Nothing was written by the refused calls.
    EXPECT_FALSE(std::filesystem::exists(xdg.config() / "settings.json"));
}

TEST(Dispatcher, ArgumentsThatCannotBeReadAreRefusedWithTheReason) {
    zr::test::ScopedXdg xdg;
    HeadlessApp app;
    // A million nested arrays, far past the 512-level limit the error names, which must be refused
    // with that reason.
    const std::string deep = std::string(1'000'000, '[') + std::string(1'000'000, ']');
    struct Case {
        const char* name;
        std::string args;
        std::string error;
    };
    // Each unreadable payload is refused with the parser's reason after the command name. The
    // cases are: nesting too deep, a lone high surrogate, a number too large for a double, and a
    // truncated object.
    const Case cases[] = {
        {"app_info", deep, "invalid args for command `app_info`: nested deeper than 512 levels"},
        {"save_settings", R"({"json":"\ud800"})",
         "invalid args for command `save_settings`: parse error at line 1, column 16: syntax error while parsing "
         "value - invalid string: surrogate U+D800..U+DBFF must be followed by U+DC00..U+DFFF; last read: "
         "'\"\\ud800\"'"},
        {"qso_delete", R"({"id":1e400})", "invalid args for command `qso_delete`: number overflow parsing '1e400'"},
        {"save_settings", R"({"json":"x")",
         "invalid args for command `save_settings`: parse error at line 1, column 12: syntax error while parsing "
         "object - unexpected end of input; expected '}'"},
    };
    for (const auto& c : cases) {
        auto r = call(app, c.name, c.args);
        ASSERT_TRUE(r.known && r.answered) << c.name;
        ASSERT_FALSE(r.answer) << c.name;
        EXPECT_EQ(r.answer.error(), c.error);
    }
    // Nothing ran: no settings were written, no store was opened.
    EXPECT_FALSE(std::filesystem::exists(xdg.config() / "settings.json"));
    // qso_delete never got to open its store, so no database file appears in the data folder.
    EXPECT_FALSE(std::filesystem::exists(xdg.data() / "qso_log.sqlite3"));
    // And the program goes on: the same command answers normally, with an
    // argument object and without one.
    for (const char* args : {"{}", ""}) {
        // An empty payload and an empty object are both accepted by a command with no required
        // keys.
        auto again = call(app, "app_info", args);
        ASSERT_TRUE(again.answered && again.answer) << args;
        EXPECT_EQ((*again.answer)["name"], "ZOR ZE Riruru");
    }
    // An unknown name stays unknown whatever its arguments.
    EXPECT_FALSE(call(app, "no_such_cmd", deep).known);
}

TEST(Dispatcher, TypedArgumentReaders) {
    auto parse = [](const char* s) { return std::optional<vx::JValue>(*vx::parse_strict(s)); };
    // port 70000 is a number out of u16 range, while p2 is a string that merely looks like a
    // number. The two errors differ as "invalid value" versus "invalid type".
    Args a("cluster_connect", parse(R"({"port":70000,"p2":"7300","n":null,"d":true,"big":-3})"));
    EXPECT_EQ(a.u16("port").error(),
              "invalid args `port` for command `cluster_connect`: invalid value: integer `70000`, expected u16");
    EXPECT_EQ(a.u16("p2").error(),
              "invalid args `p2` for command `cluster_connect`: invalid type: string \"7300\", expected u16");
    EXPECT_EQ(a.opt_bool("n").value(), std::nullopt);        // null counts as absent
    EXPECT_EQ(a.opt_bool("missing").value(), std::nullopt);
    EXPECT_EQ(a.opt_bool("d").value(), true);
    EXPECT_FALSE(a.opt_u64("big"));                          // negative refused for unsigned
    // Args built without a JSON value stand for a bytes payload. Asking it for a keyed value fails
    // with a text naming both the key and the payload kind.
    Args bytes("qso_delete", std::nullopt);
    EXPECT_EQ(bytes.i64("id").error(),
              "invalid args `id` for command `qso_delete`: command qso_delete expected a value for key id but the IPC "
              "call used a bytes payload");
}

TEST(Dispatcher, PooledCommandsAnswerOnceFromTheirPool) {
    HeadlessApp app;
    std::mutex mu;
    std::condition_variable cv;
    std::vector<std::thread> pool;
    std::vector<std::thread::id> pool_ids;
    std::vector<std::pair<std::string, std::thread::id>> answers;  // command, answering thread
    // The pool function starts one real thread per job and records its id, so the test can tell
    // which thread answered each command.
    Dispatcher d(app, [&](std::function<void()> job) {
        pool.emplace_back(std::move(job));
        pool_ids.push_back(pool.back().get_id());
    });
    auto ask = [&](const char* name) {
        // name is captured by value because the callback may run on another thread after ask has
        // returned. answers is shared with those threads and guarded by mu.
        return d.dispatch({name, vx::JValue::object(), {}}, [&, name](Answer a) {
            EXPECT_TRUE(a) << name << ": " << a.error();
            std::lock_guard lk(mu);
            answers.emplace_back(name, std::this_thread::get_id());
            cv.notify_all();
        });
    };
    const auto self = std::this_thread::get_id();

    // app_info is synchronous: answered before dispatch returns, on this thread.
    ASSERT_TRUE(ask("app_info"));
    {
        std::lock_guard lk(mu);
        ASSERT_EQ(answers.size(), 1u);
        EXPECT_EQ(answers[0].second, self);
    }
    // A synchronous command never reaches the pool function.
    EXPECT_TRUE(pool.empty());

    // list_voices goes to the blocking pool, cat_status to a thread of its own.
    ASSERT_TRUE(ask("list_voices"));
    EXPECT_EQ(pool.size(), 1u);
    ASSERT_TRUE(ask("cat_status"));
    // The pool still holds one thread, so cat_status did not go through it.
    EXPECT_EQ(pool.size(), 1u);
    {
        std::unique_lock lk(mu);
        // Waits at most 60 s for all three answers, so a lost answer fails the test instead of
        // hanging it.
        ASSERT_TRUE(cv.wait_for(lk, std::chrono::seconds(60), [&] { return answers.size() == 3; }));
    }
    // Joining every worker before answers and pool_ids are read without the lock ensures no
    // callback is still running.
    for (auto& t : pool) t.join();
    app.threads().join();
    // Each answered exactly once: the pooled one on its pool thread, the other on a thread of its own.
    ASSERT_EQ(answers.size(), 3u);
    // The map collapses duplicate names, so a size of three with three answers means each command
    // answered exactly once.
    std::map<std::string, std::thread::id> by_name(answers.begin(), answers.end());
    ASSERT_EQ(by_name.size(), 3u);
    EXPECT_EQ(by_name["list_voices"], pool_ids[0]);
    EXPECT_NE(by_name["cat_status"], self);
    EXPECT_NE(by_name["cat_status"], by_name["list_voices"]);

    // Once the App is shut down, a command that needs a thread of its own is
    // answered at once with the reason.
    app.shutdown();
    auto late = test::call(app, "cat_status");
    ASSERT_TRUE(late.known && late.answered);
    ASSERT_FALSE(late.answer);
    EXPECT_EQ(late.answer.error(), "the program is closing");
}

TEST(Dispatcher, ExceptionInsideAHandlerBecomesOneErrorAnswer) {
    HeadlessApp app;
    // run_handler catches the handler's exception and answers with its what() text, turning the
    // throw into one error answer.
    Command boom{"boom_cmd", Runs::Sync, [](App&, const Args&) -> Answer { throw std::runtime_error("disk on fire"); }};
    Args args("boom_cmd", vx::JValue::object());
    auto r = run_handler(boom, app, args);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "disk on fire");
}

TEST(PoisonMutex, FailureInsideTheLockPoisonsIt) {
    vx::PoisonMutex<int> m(1);
    try {
        // The exception leaves the scope while g still holds the lock. From then on lock() fails
        // with the fixed poisoned text instead of handing out the value.
        auto g = m.lock();
        ASSERT_TRUE(g);
        **g = 2;
        throw std::runtime_error("x");
    } catch (const std::runtime_error&) {
    }
    auto again = m.lock();
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error(), "poisoned lock: another task failed inside");
}
