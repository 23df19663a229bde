// Finds the newest published version on the maker's web site: an update
// feed, a version file, and the download page itself, in that order.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cmd/command.h"

namespace zr {

Answer cmd_check_update(App& app, const Args& args);

using Version = std::vector<std::uint32_t>;
using Fetch = std::function<std::expected<std::string, std::string>(const std::string& url)>;

// The whole check with `fetch` doing the requests: an UpdateInfo object
// {available, current, latest, url}. Never fails.
Json update_check(const Fetch& fetch);

// "v1.2.3" -> {1, 2, 3}; none when any part is not an unsigned 32-bit number.
std::optional<Version> parse_version(std::string_view text);
// True when `a` is a greater version than `b` (shorter lists padded with 0).
bool compare_versions(std::string_view a, std::string_view b);
// This program's version in a feed of any of the shapes the site publishes.
std::optional<std::string> parse_update_feed(const Json& feed);
// The highest x.y.z shortly after "logger" or the product's name in a page.
std::optional<std::string> scrape_page_version(std::string_view page);

}  // namespace zr
