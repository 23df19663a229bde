// The maker's web presence and the other addresses the program may open.
// The values are build-time defaults (override with -D at configure time);
// ZR_SITE_HOST in the environment replaces the web host ("host" or
// "host:port") for the update check, the usage ping, the reachability probe
// and the download page, so that tests can point them at a loopback server.
#pragma once

#include <cstdlib>
#include <string>
#include <string_view>

#ifndef ZR_SITE_DOMAIN
#define ZR_SITE_DOMAIN "quorvex.com"
#endif
#ifndef ZR_MAIL_DOMAIN
#define ZR_MAIL_DOMAIN "quorvex.com"
#endif
#ifndef ZR_DONATION_HOST
#define ZR_DONATION_HOST "ko-fi.com"
#endif
#ifndef ZR_DONATION_PATH
#define ZR_DONATION_PATH "/quorvex"
#endif

namespace zr {

inline constexpr std::string_view kSiteDomain = ZR_SITE_DOMAIN;      // without the "www" label
inline constexpr std::string_view kMailDomain = ZR_MAIL_DOMAIN;
inline constexpr std::string_view kDonationHost = ZR_DONATION_HOST;  // without the "www" label
inline constexpr std::string_view kDonationPath = ZR_DONATION_PATH;
inline constexpr std::string_view kQrzHost = "www.qrz.com";

// The web host requests go to: $ZR_SITE_HOST when set, else the domain.
inline std::string site_host() {
    const char* v = std::getenv("ZR_SITE_HOST");
    return v && *v ? std::string(v) : std::string(kSiteDomain);
}

// "https://{site_host}{path}"
inline std::string site_url(std::string_view path) { return "https://" + site_host() + std::string(path); }

inline std::string download_page_url() { return site_url("/zor-ze-riruru/"); }

}  // namespace zr
