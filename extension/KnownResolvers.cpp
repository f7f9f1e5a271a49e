#include "extension/KnownResolvers.h"

#include <string>
#include <vector>

#include "extension/HostIndex.h"

namespace norvane {

bool isKnownResolver(std::string_view host) {
    // Built once; the index refers to the list's strings, which stay put.
    static const std::vector<std::string> resolvers = {
        "dns.google",        "cloudflare-dns.com", "one.one.one.one",     "dns.quad9.net",
        "dns9.quad9.net",    "dns10.quad9.net",    "dns11.quad9.net",     "dns.nextdns.io",
        "doh.opendns.com",   "doh.familyshield.opendns.com",             "doh.cleanbrowsing.org",
        "dns.adguard-dns.com", "dns.adguard.com",  "doh.dns.sb",          "dns.alidns.com",
        "doh.pub",           "freedns.controld.com", "dns.mullvad.net",
    };
    static const HostIndex index(resolvers);
    return index.matches(host);
}

}  // namespace norvane
