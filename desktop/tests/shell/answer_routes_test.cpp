// The answer routes the shell serves, built from the declaration the page
// reads too: the same routes as that file, each running a command of the table
// that hands its written text on as the body.
#include <gtest/gtest.h>

#include <fstream>
#include <string_view>

#include "answer_routes.h"
#include "shell/answer_roads.h"
#include "test_files.h"
#include "test_support.h"

using namespace zr;

namespace {

TEST(AnswerRoutes, AreTheDeclarationThePageReads) {
    const Json declared = Json::parse(zr_test::slurp(std::string(ZR_SOURCE_DIR) + "/desktop/ui/src/backend/answerRoutes.json"));
    ASSERT_EQ(declared.size(), kAnswerRoutes.size());
    for (std::size_t i = 0; i < kAnswerRoutes.size(); ++i) {
        const AnswerRoute& r = kAnswerRoutes[i];
        const Json& d = declared[i];
        EXPECT_EQ(r.command, d.at("command").get<std::string>());
        EXPECT_EQ(r.path, d.at("path").get<std::string>());
        EXPECT_EQ(Json::parse(r.args), d.at("args"));
        // A text body says its character set; a body of bytes does not.
        const bool bytes = d.value("bytes", false);
        EXPECT_EQ(r.mime, d.at("type").get<std::string>() + (bytes ? "" : "; charset=utf-8"));
        EXPECT_EQ(r.bytes, bytes) << r.command;
        // Bytes cannot travel as the web channel's text: asked there, the
        // command is refused with a sentence instead of an answer the page
        // cannot read. A text body may be asked either way.
        if (bytes)
            EXPECT_EQ(channel_refusal(r.command),
                      std::string(r.command) + " answers a body of bytes: read it from " + r.path);
        else
            EXPECT_EQ(channel_refusal(r.command), std::nullopt) << r.command;
    }
    EXPECT_EQ(channel_refusal("log_file_open"), std::nullopt);
}

TEST(AnswerRoutes, EachRunsACommandThatWritesItsAnswerOut) {
    test::ScopedXdg xdg;
    HeadlessApp app;
    ASSERT_FALSE(kAnswerRoutes.empty());
    // The pieces of a log file are read once one is open.
    const auto adi = xdg.root() / "one.adi";
    std::ofstream(adi, std::ios::binary) << "<CALL:4>W1AW<EOR>";
    ASSERT_TRUE(test::call(app, "log_file_open", Json{{"path", adi.string()}}.dump()).answer);
    for (const AnswerRoute& r : kAnswerRoutes) {
        EXPECT_TRUE(std::string_view(r.path).starts_with("/answer/")) << r.path;
        auto c = test::call(app, r.command, r.args);
        ASSERT_TRUE(c.known && c.answered) << r.command;
        ASSERT_TRUE(c.answer) << r.command << ": " << c.answer.error();
        // The body is the text as the command wrote it, not a value encoded again.
        EXPECT_TRUE(c.written) << r.command;
    }
}

}  // namespace
