/*
 * Checks the log_qso command. Each call appends one ADIF record, with the whitespace around it
 * trimmed, as one line to a backup file that begins with a fixed header. The file sits in the data
 * folder when dir is blank or null, and in the given folder otherwise, which is created when
 * missing. The burst test dispatches 30 records through a Dispatcher whose pool callback fails the
 * test. Each answer must then come from another thread, and the file must hold the records in the
 * order they were sent.
 */
#include <gtest/gtest.h>

#include "log_test_support.h"

using namespace zr;
using namespace zr::log_test;

TEST(QsoCommands, LogQsoAppendsOneLineToTheBackupFile) {
    test::ScopedXdg xdg;
    HeadlessApp app;
    // The record ends in "\r\n  " and dir is only spaces: the line comes out ending in a single
    // "\n", and the blank dir means the data folder.
    auto path = ok(call(app, "log_qso", R"({"adif":"<CALL:5>K1ABC<EOR>\r\n  ","dir":"   "})"));
    EXPECT_EQ(path, (xdg.data() / "zor_ze_riruru.adi").string());
    auto other = xdg.root() / "backups" / "deep";
    auto path2 = ok(call(app, "log_qso", Json{{"adif", " <CALL:4>W1AW<EOR> "}, {"dir", other.string()}}.dump()));
    ok(call(app, "log_qso", Json{{"adif", "<CALL:4>G4AB<EOR>"}, {"dir", other.string()}}.dump()));
    const std::string header = "ZOR ZE Riruru ADIF log\n<ADIF_VER:5>3.1.4\n<PROGRAMID:13>ZOR ZE Riruru\n<EOH>\n\n";
    EXPECT_EQ(slurp(path.get<std::string>()), header + "<CALL:5>K1ABC<EOR>\n");
    EXPECT_EQ(slurp(path2.get<std::string>()), header + "<CALL:4>W1AW<EOR>\n<CALL:4>G4AB<EOR>\n");
}

TEST(QsoCommands, LogQsoRunsOffTheCallingThreadAndKeepsTheOrderOfABurst) {
    test::ScopedXdg xdg;
    HeadlessApp app;
    Dispatcher d(app, [](std::function<void()>) { ADD_FAILURE() << "log_qso went to the pool"; });
    Answers answers;
    std::string want;
    for (int i = 0; i < 30; ++i) {
        // The tag length counts K, the digits and A: for i = 12 the record is "<CALL:4>K12A<EOR>".
        std::string rec = "<CALL:" + std::to_string(std::to_string(i).size() + 2) + ">K" + std::to_string(i) + "A<EOR>";
        want += rec + "\n";
        ASSERT_TRUE(d.dispatch(request_from_text("log_qso", Json{{"adif", rec}, {"dir", nullptr}}.dump()),
                               answers.reply([](const test::JsonAnswer& a) { return a ? a->get<std::string>() : "error: " + a.error(); })));
    }
    ASSERT_TRUE(answers.wait_for(30));
    // Shutting down only after all 30 answers means a duplicate or late answer would change the
    // count checked next.
    app.shutdown();  // no answer comes twice or late
    ASSERT_EQ(answers.got.size(), 30u);
    EXPECT_EQ(answers.off_thread, 30);
    const std::string file = (xdg.data() / "zor_ze_riruru.adi").string();
    for (const auto& a : answers.got) EXPECT_EQ(a, file);
    EXPECT_EQ(slurp(file), "ZOR ZE Riruru ADIF log\n<ADIF_VER:5>3.1.4\n<PROGRAMID:13>ZOR ZE Riruru\n<EOH>\n\n" + want);
}
