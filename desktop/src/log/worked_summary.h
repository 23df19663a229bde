// The worked summary's two encodings for the page: JSON, and the packed text
// read over the program's scheme (smaller, and read back faster).
#pragma once

#include <string>
#include <vector>

#include "vx/qso_store.h"

namespace zr {

// The worked summary as JSON: one array per call, the call, then band,
// square and newest time of each of its entries. The entries of a call
// follow each other, so the call is sent once and the page resolves it once.
void write_summary_json(std::string& out, const std::vector<vx::WorkedEntry>& entries);

// The worked summary packed for the page; false (nothing written) when a time
// would not come back exactly in a double, and the JSON is sent instead.
bool write_packed_summary(std::string& out, const std::vector<vx::WorkedEntry>& entries);

}  // namespace zr
