#!/usr/bin/env python3
"""Writes the realistic address set for the URL instruction benchmark: long tracking and
sign-in queries, international names, IPv4 and IPv6 hosts, relative references, and
percent-encoded or not-yet-encoded paths and queries. The output depends only on the seed
(an xorshift generator of our own, so that no library version changes it).

usage: make_realistic_addresses.py OUTPUT [COUNT]
Relative lines are meant to be parsed against BASE (url_instructions reads it from line 1).
"""
import sys

BASE = "https://app.getovra.com/workspace/42/documents/view?sort=recent#top"


class Rng:
    def __init__(self, seed):
        self.state = seed & 0xFFFFFFFFFFFFFFFF or 1

    def next(self):
        x = self.state
        x ^= (x << 13) & 0xFFFFFFFFFFFFFFFF
        x ^= x >> 7
        x ^= (x << 17) & 0xFFFFFFFFFFFFFFFF
        self.state = x
        return x

    def below(self, n):
        return self.next() % n

    def pick(self, items):
        return items[self.below(len(items))]


WORDS = ["workspace", "documents", "files", "report", "quarterly", "settings", "profile",
         "search", "api", "v1", "v2", "items", "users", "projects", "board", "issues",
         "assets", "static", "images", "download", "2024", "2025", "q3", "summary",
         "invoice", "team", "shared", "archive", "export", "preview", "edit", "view"]
ASCII_HOSTS = ["app.getovra.com", "docs.getovra.com", "cdn.getovra.com", "www.example.com",
               "en.wikipedia.org", "github.com", "news.ycombinator.com", "mail.example.org",
               "accounts.example.net", "static.cdn.example-images.com", "api.service.io",
               "shop.example.co.uk", "login.microsoftonline.example", "www.google.com"]
IDN_HOSTS = ["bücher.example", "münchen.de", "straße.example", "пример.рф", "例え.jp",
             "中国互联网络信息中心.中国", "ουτοπία.δπθ.gr", "café.example.fr", "xn--bcher-kva.example",
             "日本語.example", "ÖBB.at", "ﬁnance.example", "BÜCHER.EXAMPLE", "ma\u00f1ana.com",
             "\u0627\u0644\u0639\u0631\u0628\u064a\u0629.example", "δοκιμή.example"]
UNICODE_TEXT = ["é", "ü", "ß", "€", "日本", "пример", "😀", "ñ", "ç", "中文"]
SCHEMES_SPECIAL = ["https", "https", "https", "http", "wss", "ws", "ftp"]


def word(rng):
    return rng.pick(WORDS)


def path(rng, segments):
    return "/" + "/".join(word(rng) if rng.below(4) else str(rng.below(100000))
                          for _ in range(segments))


def hexstr(rng, n):
    return "".join("0123456789abcdef"[rng.below(16)] for _ in range(n))


def pct(text):
    return "".join(c if c.isascii() and (c.isalnum() or c in "-._~") else
                   "".join("%%%02X" % b for b in c.encode("utf-8")) for c in text)


def long_query(rng):
    params = ["utm_source=newsletter", "utm_medium=email", "utm_campaign=" + word(rng) + "_" +
              str(rng.below(2030)), "fbclid=" + hexstr(rng, 40), "gclid=" + hexstr(rng, 32),
              "session=" + hexstr(rng, 32), "ref=" + word(rng),
              "redirect_uri=" + pct("https://app.getovra.com/callback?next=" + path(rng, 3)),
              "q=" + "+".join(word(rng) for _ in range(rng.below(6) + 1)),
              "filter[status]=open", "page=" + str(rng.below(50)),
              "state=" + hexstr(rng, 24), "scope=openid%20profile%20email"]
    count = 3 + rng.below(8)
    return "?" + "&".join(rng.pick(params) for _ in range(count))


def raw_query(rng):
    # A query typed or pasted as text: spaces, quotes and non-ASCII still to be encoded.
    terms = [word(rng) for _ in range(1 + rng.below(4))] + [rng.pick(UNICODE_TEXT)]
    return "?q=" + " ".join(terms) + "&lang=" + rng.pick(["de", "fr", "ja", "ru"]) + \
        ("&note=\"" + word(rng) + "\"" if rng.below(3) == 0 else "")


def ipv4(rng):
    forms = [lambda: "%d.%d.%d.%d" % (rng.below(224), rng.below(256), rng.below(256), rng.below(256)),
             lambda: "192.168.%d.%d" % (rng.below(256), rng.below(256)),
             lambda: "10.0.0.%d" % rng.below(256),
             lambda: "127.0.0.1",
             lambda: str(rng.below(1 << 32)),
             lambda: "0x%x.%d" % (rng.below(256), rng.below(1 << 24))]
    return rng.pick(forms)()


def ipv6(rng):
    forms = [lambda: "::1",
             lambda: "2001:db8::%x" % rng.below(65536),
             lambda: ":".join("%x" % rng.below(65536) for _ in range(8)),
             lambda: "fe80::%x:%x:%x" % (rng.below(65536), rng.below(65536), rng.below(65536)),
             lambda: "::ffff:192.168.%d.%d" % (rng.below(256), rng.below(256)),
             lambda: "2001:DB8:0:0:0:0:0:%X" % rng.below(65536)]
    return "[" + rng.pick(forms)() + "]"


def port(rng):
    return rng.pick(["", "", "", ":8080", ":443", ":3000", ":80", ":8443"])


def absolute(rng):
    return rng.pick(SCHEMES_SPECIAL) + "://" + rng.pick(ASCII_HOSTS) + port(rng) + \
        path(rng, 1 + rng.below(5)) + (long_query(rng) if rng.below(3) == 0 else "") + \
        ("#" + word(rng) if rng.below(4) == 0 else "")


def with_long_query(rng):
    return "https://" + rng.pick(ASCII_HOSTS) + path(rng, 1 + rng.below(3)) + long_query(rng) + \
        long_query(rng).replace("?", "&", 1)


def idn(rng):
    tail = path(rng, rng.below(3))
    if rng.below(3) == 0:
        tail += "/" + rng.pick(UNICODE_TEXT)
    return "https://" + rng.pick(IDN_HOSTS) + tail + (raw_query(rng) if rng.below(3) == 0 else "")


def ip_host(rng):
    host = ipv4(rng) if rng.below(2) else ipv6(rng)
    return rng.pick(["http", "https", "ws"]) + "://" + host + port(rng) + path(rng, rng.below(4)) + \
        ("?" + word(rng) + "=" + str(rng.below(1000)) if rng.below(2) else "")


def relative(rng):
    forms = [lambda: "../" + word(rng) + "/" + word(rng) + ".pdf?v=" + str(rng.below(10)),
             lambda: path(rng, 1 + rng.below(4)),
             lambda: "?" + word(rng) + "=" + str(rng.below(100)),
             lambda: "#" + word(rng),
             lambda: "//cdn.getovra.com" + path(rng, 2),
             lambda: word(rng) + "/" + word(rng),
             lambda: "./" + word(rng) + "/../" + word(rng) + long_query(rng),
             lambda: "../../" + word(rng) + "/%2e%2e/" + word(rng),
             lambda: "\\" + word(rng) + "\\" + word(rng)]
    return rng.pick(forms)()


def percent_encoded(rng):
    segment = rng.pick(["%20", "%E2%82%AC", "%C3%A9t%C3%A9", "a%2Fb", "%7Euser", "100%25"])
    raw = rng.pick(["my file.txt", "résumé.pdf", "naïve café", "{draft}", "a|b", "年度报告.docx"])
    return "https://" + rng.pick(ASCII_HOSTS) + path(rng, 1 + rng.below(2)) + "/" + segment + \
        "/" + raw + (raw_query(rng) if rng.below(2) else "") + \
        ("#" + rng.pick(["section 2", "über", "a`b"]) if rng.below(3) == 0 else "")


def other(rng):
    forms = [lambda: "mailto:" + word(rng) + "@getovra.com?subject=" + pct(word(rng) + " " + word(rng)),
             lambda: "data:text/plain;base64," + hexstr(rng, 24),
             lambda: "file:///C:/Users/" + word(rng) + "/Downloads/" + word(rng) + ".pdf",
             lambda: "blob:https://app.getovra.com/" + hexstr(rng, 8) + "-" + hexstr(rng, 4),
             lambda: "tel:+49" + str(rng.below(10 ** 9)),
             lambda: "https://" + word(rng) + ":" + hexstr(rng, 8) + "@intranet.example.net" +
             path(rng, 2),
             lambda: "HTTPS://WWW.EXAMPLE.COM/" + word(rng).upper()]
    return rng.pick(forms)()


# Shares of the set, out of 100.
KINDS = [(with_long_query, 22), (absolute, 18), (relative, 20), (idn, 12), (ip_host, 12),
         (percent_encoded, 10), (other, 6)]


def main():
    output = sys.argv[1]
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 10000
    rng = Rng(0x0F7A2026)
    table = [kind for kind, share in KINDS for _ in range(share)]
    with open(output, "w", encoding="utf-8", newline="\n") as out:
        out.write("# base: " + BASE + "\n")
        for _ in range(count):
            out.write(rng.pick(table)(rng) + "\n")


if __name__ == "__main__":
    main()
