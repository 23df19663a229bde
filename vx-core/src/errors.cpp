/*
 * Formats an OS error number as its strerror text followed by the number.
 */
#include "vx/errors.h"

#include <cstring>

namespace vx {

std::string os_error_text(int err) {
    return std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ")";
}

}  // namespace vx
