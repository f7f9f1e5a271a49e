#pragma once
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace norvane {

// The blocker's fixed tables and its host matching rule, shared by
// enforcement, the picker, the rules handed to the web filter, and the
// desktop back ends that must never block this application or the desktop's
// own components.
namespace blocking {

// This application's own identifier; it is never blocked.
inline constexpr std::string_view ownBundleIdentifier = "com.wrenfield.app";

// The host of the product's web site (a build setting): never blocked, and it
// serves the page that blocked tabs are sent to.
#ifndef NORVANE_PRODUCT_SITE_HOST
#error "NORVANE_PRODUCT_SITE_HOST is a build setting of the core library"
#endif
inline constexpr std::string_view productSiteHost = NORVANE_PRODUCT_SITE_HOST;

// System applications that are never blocked (exact match).
const std::set<std::string, std::less<>>& exemptApps();
// A bundle identifier belongs to a browser when it begins with one of these.
const std::vector<std::string>& browserPrefixes();
// The hosts that are never blocked: the product site alone.
const std::vector<std::string>& exemptHosts();

bool isExemptApp(std::string_view bundleIdentifier);
bool isBrowser(std::string_view bundleIdentifier);

// True when the host equals the entry or is a subdomain of it ("." + entry).
// Exact text comparison; nothing is lower-cased.
bool matchesEntry(std::string_view host, std::string_view entry);
// True when the host matches one of the entries.
bool matchesList(std::string_view host, const std::vector<std::string>& list);

}  // namespace blocking
}  // namespace norvane
