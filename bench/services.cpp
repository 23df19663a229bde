// Reading large service answers: one full QRZ logbook page (250 records,
// entity-encoded ADIF in a form answer) and a LoTW report near the 10 MiB
// answer cap, which the confirmation sync reads in one go.
#include <benchmark/benchmark.h>

#include <string>

#include "vx/services.h"

namespace {

// ADIF tags are written as &lt; and &gt; entities inside a form-style answer. There are 250
// records, each with a distinct log id counting up from 1300000000 and the same other fields.
std::string qrz_page() {
    std::string adif;
    for (int i = 0; i < 250; ++i) {
        std::string id = std::to_string(1300000000 + i);
        adif += "&lt;app_qrzlog_logid:10&gt;" + id + "\n&lt;band:3&gt;20m\n&lt;call:6&gt;DL1ABC\n" +
                "&lt;comment:7&gt;R&R net\n&lt;country:7&gt;Germany\n&lt;gridsquare:6&gt;JO62qm\n" +
                "&lt;mode:3&gt;FT8\n&lt;qsl_rcvd:1&gt;N\n&lt;qso_date:8&gt;20240510\n&lt;eor&gt;\n\n";
    }
    // COUNT says 5000 while the ADIF field holds only the 250 records built above.
    return "COUNT=5000&ADIF=" + adif + "&RESULT=OK";
}

// A record is appended only while the result stays under `bytes`. The report therefore stays below
// the cap and ends after a whole record.
std::string lotw_report(std::size_t bytes) {
    std::string out = "ARRL Logbook of the World Status Report\r\n<eoh>\r\n";
    // The STATE field declares 2 characters, but text follows them on its line. Lines end in CR
    // LF.
    const std::string rec =
        "<CALL:5>K1ABC\r\n<BAND:3>20M\r\n<FREQ:8>14.07400\r\n<MODE:3>FT8\r\n<QSO_DATE:8>20240510\r\n"
        "<TIME_ON:6>183300\r\n<QSL_RCVD:1>Y\r\n<STATE:2>MA // Massachusetts\r\n"
        "<COUNTRY:24>UNITED STATES OF AMERICA\r\n<GRIDSQUARE:6>FN42AA\r\n<eor>\r\n\r\n";
    while (out.size() + rec.size() < bytes) out += rec;
    return out;
}

void BM_QrzFetchPage(benchmark::State& state) {
    const std::string page = qrz_page();
    for (auto _ : state) benchmark::DoNotOptimize(vx::parse_qrz_fetch_page(page));
    // Throughput counts the whole page once per iteration.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page.size()));
}
BENCHMARK(BM_QrzFetchPage);

void BM_AdifRecordsOfLotwReport(benchmark::State& state) {
    // 10 * 1024 * 1024 = 10,485,760 bytes, so the report is built just under that size.
    const std::string report = lotw_report(10 * 1024 * 1024);
    for (auto _ : state) benchmark::DoNotOptimize(vx::parse_adif_records(report));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * report.size()));
}
BENCHMARK(BM_AdifRecordsOfLotwReport)->Unit(benchmark::kMillisecond);

}  // namespace
