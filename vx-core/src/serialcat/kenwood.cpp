// Kenwood CAT: the state in one IF reply; the LSB and USB words also leave
// the data sub-mode, which a later USB would keep otherwise.
#include "vx/serialcat/text.h"

namespace vx {

const TextDialect kKenwoodText{
    .freq_digits = 11,
    .mode_word = "MD",
    .sideband_extra = "DA0;",
    .data_mode = "MD2;DA1;",
    .ptt_on = "TX;",
    .ptt_off = "RX;",
    .mode_name = [](char32_t c) { return if_mode_name(c, "RTTY", "RTTY-R"); },
};

const SerialDialect kKenwood = text_serial_dialect(
    "kenwood", [](std::uint8_t) { return std::string("Kenwood CAT"); }, kKenwoodText, text_poll_if);

}  // namespace vx
