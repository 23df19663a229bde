// flrig's XML-RPC over HTTP as text: the request for one call, the framing
// of the answer, its values and faults, and the choice of mode names.
#include <gtest/gtest.h>

#include "vx/flrig.h"

namespace {

// A successful flrig answer in the server's own shape: a CRLF and a tab surround the value inside
// one param. The header is spelled "Content-length", so the size lookup must ignore case. With
// with_length false that header is left out; the size is then unknown, while the values still
// read.
std::string ok_answer(const std::string& value_xml, bool with_length = true) {
    std::string body = "<?xml version=\"1.0\"?>\r\n<methodResponse><params><param>\r\n\t" + value_xml +
                       "\r\n</param></params></methodResponse>\r\n";
    std::string head = "HTTP/1.1 200 OK\r\nServer: XMLRPC++ 0.8\r\nContent-Type: text/xml\r\n";
    if (with_length) head += "Content-length: " + std::to_string(body.size()) + "\r\n";
    return head + "\r\n" + body;
}

// A fault answer with a 200 status, no headers and no Content-Length. The given members fill the
// fault's struct.
std::string fault_answer(const std::string& members) {
    return "HTTP/1.1 200 OK\r\n\r\n<?xml version=\"1.0\"?><methodResponse><fault><value><struct>" + members +
           "</struct></value></fault></methodResponse>";
}

// Each result becomes one comparable string: "error:" plus the message, or every value in
// brackets. So an empty scalar gives "[]", while an empty array gives "" with no brackets at all.
std::string outcome(std::string_view answer) {
    auto v = vx::flrig_answer_values(answer);
    if (!v) return "error:" + v.error();
    std::string out;
    for (const auto& s : *v) out += "[" + s + "]";
    return out;
}

}  // namespace

TEST(FlrigRequest, HeadersAndTypedParameters) {
    auto req = vx::flrig_request("127.0.0.1", 12345, "rig.set_vfo", {vx::FlrigHz{7030000}});
    ASSERT_TRUE(req) << req.error();
    // The head ends at the first blank line, and the Content-Length in it must equal the size of
    // everything after.
    auto split = req->find("\r\n\r\n");
    ASSERT_NE(split, std::string::npos);
    std::string body = req->substr(split + 4);
    EXPECT_EQ(req->substr(0, split + 4),
              "POST /RPC2 HTTP/1.1\r\nHost: 127.0.0.1:12345\r\nUser-Agent: ZOR-Decoder\r\nContent-Type: text/xml\r\n"
              "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n");
    EXPECT_NE(body.find("<methodName>rig.set_vfo</methodName>"), std::string::npos) << body;
    // FlrigHz is sent as a double. Only the start of the number is checked, so the digits after a
    // decimal point are left open.
    EXPECT_NE(body.find("<value><double>7030000"), std::string::npos) << body;

    // An int32_t becomes i4. A string escapes &, < and > but keeps the double quote. An empty
    // parameter list writes no param element at all.
    auto ptt = vx::flrig_request("h", 1, "rig.set_ptt", {std::int32_t{1}});
    EXPECT_NE(ptt->find("<value><i4>1</i4></value>"), std::string::npos) << *ptt;
    auto mode = vx::flrig_request("h", 1, "rig.set_mode", {std::string("A&B<C>\"")});
    EXPECT_NE(mode->find("<value><string>A&amp;B&lt;C&gt;\"</string></value>"), std::string::npos) << *mode;
    auto none = vx::flrig_request("h", 1, "rig.get_xcvr", {});
    EXPECT_NE(none->find("<methodName>rig.get_xcvr</methodName>"), std::string::npos) << *none;
    EXPECT_EQ(none->find("<param>"), std::string::npos) << *none;
}

TEST(FlrigAnswer, SizeFromContentLength) {
    std::string a = ok_answer("<value>14074000</value>");
    EXPECT_EQ(vx::flrig_answer_size(a), a.size());
    // Cut just after the blank line, the size is already the full length, because it comes from
    // the header alone.
    EXPECT_EQ(vx::flrig_answer_size(a.substr(0, a.find("\r\n\r\n") + 4)), a.size());  // known before the body
    // Two bytes earlier the head is unfinished, so the size is not yet known.
    EXPECT_EQ(vx::flrig_answer_size(a.substr(0, a.find("\r\n\r\n") + 2)), std::nullopt);
    EXPECT_EQ(vx::flrig_answer_size(ok_answer("<value>1</value>", false)), std::nullopt);
    // The value must be digits only: "12x" or blanks give no size.
    EXPECT_EQ(vx::flrig_answer_size("HTTP/1.1 200 OK\r\nContent-Length: 12x\r\n\r\n"), std::nullopt);
    EXPECT_EQ(vx::flrig_answer_size("HTTP/1.1 200 OK\r\nContent-Length:  \r\n\r\n"), std::nullopt);
    // Header names are matched whole and without case. X-Content-Length is passed over, and
    // content-LENGTH: 2 gives the head's length plus 2.
    std::string mixed = "HTTP/1.1 200 OK\r\nX-Content-Length: 3\r\ncontent-LENGTH: 2\r\n\r\nab";
    EXPECT_EQ(vx::flrig_answer_size(mixed), mixed.size());
}

TEST(FlrigAnswer, ValuesFaultsAndBadAnswers) {
    // String values are trimmed and their entities decoded, and a byte that is not UTF-8 becomes
    // U+FFFD. An untyped value is read as text. A status that is not 200, even the cut-off "20",
    // is reported with its status line. A fault with an empty faultString reads "unknown fault". A
    // 200 answer without a param, or one that is not XML, is a bad reply.
    const std::pair<std::string, std::string> cases[] = {
        {ok_answer("<value>14074000</value>"), "[14074000]"},
        {ok_answer("<value><string> USB-D </string></value>"), "[USB-D]"},
        {ok_answer("<value><string>Tom &amp; Jerry &lt;1&gt;</string></value>"), "[Tom & Jerry <1>]"},
        {ok_answer("<value><i4>1</i4></value>"), "[1]"},
        {ok_answer("<value><int>-2</int></value>"), "[-2]"},
        {ok_answer("<value><double>14074000.6</double></value>"), "[14074000.6]"},
        {ok_answer("<value><boolean>1</boolean></value>"), "[1]"},
        {ok_answer("<value></value>"), "[]"},
        {ok_answer("<value><array><data><value>LSB</value><value><string>USB</string></value><value>CW</value>"
                   "<value>DATA-U</value></data></array></value>"),
         "[LSB][USB][CW][DATA-U]"},
        {ok_answer("<value><array><data></data></array></value>"), ""},
        {ok_answer("<value><string>\xff</string></value>"), "[\xEF\xBF\xBD]"},
        {ok_answer("<value>1</value>", false), "[1]"},
        {fault_answer("<member><name>faultCode</name><value><i4>1</i4></value></member>"
                      "<member><name>faultString</name><value>type error</value></member>"),
         "error:type error"},
        {fault_answer("<member><name>faultCode</name><value><i4>1</i4></value></member>"
                      "<member><name>faultString</name><value></value></member>"),
         "error:unknown fault"},
        {"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n", "error:FLRig answered: HTTP/1.1 404 Not Found"},
        {"HTTP/1.0 200 OK\r\n\r\nnot xml", "error:bad reply from FLRig"},
        {"HTTP/1.1 20\r\n\r\n", "error:FLRig answered: HTTP/1.1 20"},
        {"HTTP/1.1 200 OK\r\n", "error:bad reply from FLRig"},
        {"", "error:bad reply from FLRig"},
        {"\r\n\r\n", "error:FLRig answered: "},
        {"HTTP/1.1 200 OK\r\n\r\n<?xml version=\"1.0\"?><methodResponse><params></params></methodResponse>",
         "error:bad reply from FLRig"},
        // Entities declared by the answer itself are never expanded.
        {"HTTP/1.1 200 OK\r\n\r\n<?xml version=\"1.0\"?><!DOCTYPE m [<!ENTITY a \"aaaa\">]><methodResponse><params>"
         "<param><value>&a;</value></param></params></methodResponse>",
         "error:bad reply from FLRig"},
    };
    for (const auto& [answer, want] : cases) EXPECT_EQ(outcome(answer), want) << answer;
}

// Frequencies are trimmed and rounded to the nearest hertz: 14074000.6 gives 14074001. A negative
// value gives 0, and unreadable text gives none.
TEST(FlrigValues, FrequencyAndModeNames) {
    const std::pair<const char*, std::optional<std::uint64_t>> freqs[] = {
        {"14074000", 14074000}, {" 14074000.6\n", 14074001}, {"7030000.0", 7030000},
        {"-3", 0},              {"abc", std::nullopt},       {"", std::nullopt}};
    for (auto [v, hz] : freqs) EXPECT_EQ(vx::flrig_freq_hz(v), hz) << v;

    using L = std::vector<std::string>;
    // A mode the radio lists, matched without case, takes the radio's spelling. Otherwise the
    // asked text comes back unchanged.
    EXPECT_EQ(vx::flrig_mode_spelling(L{"LSB", "USB"}, "usb"), "USB");
    EXPECT_EQ(vx::flrig_mode_spelling(L{}, "usb"), "usb");
    EXPECT_EQ(vx::flrig_mode_spelling(L{"LSB", "USB"}, "CW-R"), "CW-R");

    // These cases show data names preferred over plain USB, DATA-U over the rest, USB-D over
    // PKTUSB, plain USB in any case when no data name is listed, and LSB when only LSB and CW
    // remain. An empty list gives none.
    const std::pair<L, std::optional<std::string>> picks[] = {
        {L{"LSB", "USB", "CW", "DATA-U"}, "DATA-U"},
        {L{"LSB", "usb", "CW"}, "usb"},
        {L{"LSB", "CW"}, "LSB"},
        {L{"LSB", "USB-D", "PKTUSB"}, "USB-D"},
        {L{"PKTUSB", "usb-d"}, "usb-d"},
        {L{"USB", "data"}, "data"},
        {L{"USB", "USB DATA", "DIG"}, "USB DATA"},
        {L{}, std::nullopt},
    };
    for (const auto& [modes, want] : picks) EXPECT_EQ(vx::pick_data_mode(modes), want);
}
