#pragma once
#include <string_view>

namespace norvane {

// Public resolvers that browsers offer for DNS over HTTPS (their settings'
// provider menus and automatic upgrade tables): a browser asking one of these
// bypasses the system resolver, and with it the refusal of a blocked site's
// HTTPS records. While a user's rules are active, browser flows to these
// names (and their subdomains) are refused, so the browser falls back to the
// system resolver as it does when a provider is unreachable.
//
//   dns.google                    Google Public DNS
//   cloudflare-dns.com            Cloudflare (also mozilla.cloudflare-dns.com,
//                                 chrome.cloudflare-dns.com)
//   one.one.one.one               Cloudflare, by its other name
//   dns.quad9.net, dns9/10/11.quad9.net   Quad9
//   dns.nextdns.io                NextDNS (also firefox.dns.nextdns.io)
//   doh.opendns.com, doh.familyshield.opendns.com   Cisco OpenDNS
//   doh.cleanbrowsing.org         CleanBrowsing
//   dns.adguard-dns.com, dns.adguard.com   AdGuard
//   doh.dns.sb                    DNS.SB
//   dns.alidns.com                Alibaba
//   doh.pub                       DNSPod
//   freedns.controld.com          Control D
//   dns.mullvad.net               Mullvad
//
// A resolver outside this list, a DNS-over-HTTPS endpoint behind an address
// literal, or one under a name of the user's own cannot be told from an
// ordinary HTTPS site by a flow's first bytes: it passes.
// The host is lower case.
bool isKnownResolver(std::string_view host);

}  // namespace norvane
