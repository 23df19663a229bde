// The wording of system errors, shared by the core and the program.
#pragma once

#include <string>

namespace vx {

// The system's text for errno `err` ("Permission denied (os error 13)").
std::string os_error_text(int err);

}  // namespace vx
