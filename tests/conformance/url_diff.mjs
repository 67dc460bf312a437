// Holds our URL parser beside a reference on a table of inputs and on generated ones, and fails
// on any disagreement of href, host, origin or failure that the allow-list does not explain.
// The references: Node's own URL ("node"), and the URL Standard's reference implementation,
// npm's whatwg-url with its tr46 ("whatwg-url"), installed into <npm prefix> at pinned versions;
// against it the inputs also take in generated hosts for UTS #46 (see hostRows).
//
//   node url_diff.mjs <driver> <url_cases.jsonl> <url_allow.jsonl> node
//   node url_diff.mjs <driver> <url_cases.jsonl> <url_allow.jsonl> whatwg-url <npm prefix>
//        <whatwg-url version> <tr46 version> [npm]
//
// Without npm or a reachable registry the whatwg-url run is skipped, not failed. URL_DIFF_SEED
// and URL_DIFF_COUNT change the generator's seed and its number of addresses.
import { createRequire } from "node:module";
import { join, resolve } from "node:path";

import {
  allowed, installPinned, loadAllowList, readJsonLines, report, rng, runDriver, skip,
} from "./harness.mjs";

const [driver, casesPath, allowPath, reference, prefix, whatwgVersion, tr46Version, npm = "npm"] =
  process.argv.slice(2);
if (!driver || !casesPath || !allowPath || !["node", "whatwg-url"].includes(reference) ||
    (reference === "whatwg-url" && (!prefix || !whatwgVersion || !tr46Version))) {
  console.error("usage: node url_diff.mjs <driver> <cases.jsonl> <allow.jsonl> node|whatwg-url " +
    "[<npm prefix> <whatwg-url version> <tr46 version> [npm]]");
  process.exit(2);
}
const seedText = process.env.URL_DIFF_SEED ?? "20240601";
const countText = process.env.URL_DIFF_COUNT ?? "4000";

let ReferenceURL = URL;
let mappingTable = null;
if (reference === "whatwg-url") {
  const why = installPinned(prefix, npm, { "whatwg-url": whatwgVersion, tr46: tr46Version });
  if (why !== null) {
    skip(why);
  }
  const require = createRequire(join(resolve(prefix), "node_modules", "/"));
  ReferenceURL = require("whatwg-url").URL;
  // tr46's copy of the UTS #46 mapping table, for choosing code points by their status.
  mappingTable = require("tr46/lib/mappingTable.json");
}

const specialSchemes = new Set(["http:", "https:", "ws:", "wss:", "ftp:", "file:"]);

function referenceParse(row) {
  try {
    return row.base !== undefined ? new ReferenceURL(row.input, row.base) : new ReferenceURL(row.input);
  } catch {
    return null;
  }
}

// Where the path ends in a serialisation: the first "?" or "#" after the scheme (both are
// percent-encoded inside a path, a user name, a password and a host), else the end.
function pathEnd(href, protocol) {
  const rest = href.slice(protocol.length).search(/[?#]/);
  return rest < 0 ? href.length : protocol.length + rest;
}

function hasOpaquePath(url, href) {
  return !url.pathname.startsWith("/") && url.host === "" && !href.startsWith(url.protocol + "//");
}

// Changes of the URL Standard that this Node's URL predates, each applied to Node's answer so
// that the comparison still holds for everything else in the same address. The allow-list
// names the ones in force and says why; a rewrite counts only where it brings the two answers
// together.
const rewrites = {
  // https://github.com/whatwg/url/pull/846: U+005E (^) joined the path percent-encode set.
  "caret-in-path": (url, href) => {
    if (hasOpaquePath(url, href)) return href;
    const end = pathEnd(href, url.protocol);
    return href.slice(0, end).replaceAll("^", "%5E") + href.slice(end);
  },
  // https://github.com/whatwg/url/pull/844: a space that ends an opaque path right before a
  // query or fragment is percent-encoded.
  "opaque-path-space": (url, href) => {
    if (!hasOpaquePath(url, href)) return href;
    const end = pathEnd(href, url.protocol);
    if (end === href.length || href[end - 1] !== " ") return href;
    return href.slice(0, end - 1) + "%20" + href.slice(end);
  },
  // Path state: "If buffer is a double-dot URL path segment: shorten url's path; if neither c
  // is U+002F (/) ..., append the empty string to url's path", so "foo://h/a/.." has the path
  // [""] and serialises as "foo://h/"; this Node leaves non-special URLs with an empty path.
  "non-special-trailing-dot-dot": (url, href, row) => {
    if (specialSchemes.has(url.protocol) || url.pathname !== "") return href;
    if (!/\.\.|%2e/i.test(row.input.replace(/[\t\n\r]/g, ""))) return href;
    const end = pathEnd(href, url.protocol);
    return href.slice(0, end) + "/" + href.slice(end);
  },
};

function agrees(mine, other) {
  return other.failure
    ? mine.failure === true
    : !mine.failure && mine.href === other.href && mine.host === other.host &&
        mine.origin === other.origin;
}

// Pieces of addresses, chosen for the parser's branches: scheme kinds, authority forms, host
// kinds (domains through IDNA, IPv4 in all its notations, IPv6, opaque hosts), ports, dot
// segments, percent-encoding and the characters that each state encodes or strips.
const schemes = [
  "http", "https", "HTTP", "hTtPs", "ws", "wss", "ftp", "file", "foo", "sc+1.-x", "a1",
  "data", "mailto", "javascript", "blob", "1bad", "ht tp",
];
const separators = ["://", "://", "://", ":", ":/", ":///", ":\\\\", ":\\/", ":/\\", "://///"];
const credentials = [
  "", "", "", "", "user@", "user:pass@", "u%40x:p%3A@", "@", ":@", "us er:p@ss@", "\u00fc:\u00df@",
  "a:b:c@", "user:@", ":pass@", "u\\v@",
];
const hosts = [
  "example.com", "EXAMPLE.COM", "app.getovra.com", "App.GetOvra.Com.", "www.example.org",
  "b\u00fccher.example", "fa\u00df.de", "xn--nxasmq6b.com", "xn--a.com", "xn--zca.example",
  "\uff21\uff22\uff23.com", "\u4f8b\u3048.\u30c6\u30b9\u30c8", "a\u3002b\uff0ec", "\u2603.net",
  "\ud83d\udca9.la", "%F0%9F%92%A9.la", "xn--ls8h.la", "so\u00adft.example", "zw\u200dj.example",
  "\u0130stanbul.tr", "\u03a3\u03af\u03c3\u03c5\u03c6\u03bf\u03c2.gr", "\u0661\u0662.example",
  "192.168.0.1", "0x7f.1", "127.1", "0300.0250.0.1", "4294967295", "4294967296", "1.2.3.4.",
  "1.2.3.09", "0x100000000", "1.2.3", "0", "0x", "foo.0x", "foo.09", "foo.1e1", "1.2.3.4.5",
  "%31%32%37.0.0.1", "[::1]", "[2001:db8::1]", "[::ffff:192.168.0.1]", "[1:2:3:4:5:6:7:8]",
  "[::1:2::]", "[fe80::1%25eth0]", "[0:0:0:0:0:0:0:0]", "[1:0:0:2:0:0:0:3]", "[::127.0.0.1]",
  "[1::2:3:4:5:6:7]", "[::1.2.3]", "[:1]", "[1:2:3:4:5:6:7:8:9]", "[ABCD::EF]",
  "%41.com", "a%2Fb", "exa mple", "ex<ample", "ex%ample", "", "xn--", "a..b", "trailing.",
  "\u00fc.", "a".repeat(63) + ".com", "a".repeat(64) + ".com", "x_y.example", "*.example",
  "local^host", "h|st", "a\u0000b", "%00", "%7F.com", "ex%C3%BCmple.com", "%C3.com",
  "host\u007f", "caf\u00e9.fr", "CAFE\u0301.fr", "\u0665.com", "a.b-.c", "-a.com",
];
const ports = [
  "", "", "", "", ":", ":80", ":443", ":8080", ":0", ":65535", ":65536", ":08080", ":-1",
  ":8a", ":\t80", ":21", ": 8",
];
const paths = [
  "", "/", "/", "/a/b", "/a/./b/../c", "/%2e%2E/x", "/.%2e/", "/a/..", "/a/.", "/\u00fc/\u00e9",
  "/a b", "/a%zz", "\\a\\b", "/C:/x", "/C|/x", "//x", "/a/../../..", "/`{}<>\"^|", "/%00",
  "/a;b=c", "/workspace/42", "/./", "/..", "/a/%2e./b", "/a\u0009b", "/\ud83d\udca9", "/a?b",
  "/a#b", "/%", "/a/b/", "/.//x", "/\u0000",
];
const queries = ["", "", "", "?", "?a=b&c=d", "?q=\u00fc", "?a b'<>\"", "?%zz", "?a=%",
  "?`{}^", "?\u0001"];
const fragments = ["", "", "", "#", "#frag", "#a b`<>", "#\u00fc", "#%", "##", "#\u0000", "#^"];
const noise = [" ", "\t", "\n", "\r", "\u0000", "\u001f", " \t"];

const relativeInputs = [
  "../x", "./a;b", "?q", "#f", "//host/p", "/abs", "", "..", ".", "a/b/../c", "\\\\h\\p",
  "file:x", "//", "///x", "C:/y", "/C:/y", "C|y", "http:x", "https:/x", "foo:/", "//[::1]/",
  "  ../spaces  ", "\\x", "?", "#", "//user@host", "../../../../x", "%2e%2e/x", "//\u00fc.com",
  "a ?b", " x#y",
];
const bases = [
  "https://app.getovra.com/workspace/42/overview?tab=1#top", "http://example.com/a/b/c",
  "file:///C:/a/b", "file://host/share/x", "foo://h/p/q", "foo:/a/b", "mailto:a@b",
  "data:text/plain,x", "https://[::1]:8443/x", "http://user:pw@h:81/d/", "about:blank",
];

function withNoise(r, text) {
  let out = text;
  if (r.chance(0.08)) out = r.pick(noise) + out;
  if (r.chance(0.08)) out = out + r.pick(noise);
  if (r.chance(0.05) && out.length > 2) {
    // Tab and newline anywhere are removed before parsing; other controls are not.
    let at = 1 + Math.floor(r.next() * (out.length - 1));
    // Never between the halves of a surrogate pair: the input stays a scalar value string.
    if (/[\udc00-\udfff]/.test(out[at])) at -= 1;
    out = out.slice(0, at) + r.pick(["\t", "\n", "\r", "\u0001"]) + out.slice(at);
  }
  if (r.chance(0.04)) out = out.replaceAll("/", "\\");
  return out;
}

function generate(seed, count) {
  const r = rng(seed);
  const rows = [];
  for (let i = 0; i < count; i++) {
    if (r.chance(0.2)) {
      rows.push({ input: withNoise(r, r.pick(relativeInputs)), base: r.pick(bases) });
      continue;
    }
    const scheme = r.pick(schemes);
    let text = scheme + r.pick(separators) + r.pick(credentials) + r.pick(hosts) + r.pick(ports);
    text += r.pick(paths) + r.pick(queries) + r.pick(fragments);
    rows.push({ input: withNoise(r, text) });
  }
  return rows;
}

// Hosts for UTS #46 as the URL Standard calls it: code points of every status of the mapping
// table (valid, mapped, deviation, disallowed, ignored) in a few contexts, joiners in valid and
// invalid contexts, bidi mixtures within and across labels, deviation characters, labels and
// names past the DNS lengths, hyphens at every position, and "xn--" labels valid and invalid,
// with and without a non-ASCII label beside them; some percent-encoded, some with the other
// full stops.
const STATUS = { mapped: 1, valid: 2, disallowed: 3, deviation: 6, ignored: 7 };

function rangesByStatus(table) {
  const by = new Map();
  for (const [cps, status] of table) {
    const [lo, hi] = Array.isArray(cps) ? cps : [cps, cps];
    if (lo < 0x80) continue;
    // Never a surrogate: the input stays a scalar value string.
    if (hi >= 0xd800 && lo <= 0xdfff) continue;
    if (!by.has(status)) by.set(status, []);
    by.get(status).push([lo, hi]);
  }
  return by;
}

function hostRows(seed, table) {
  const r = rng(seed);
  const hosts = [];
  const ranges = rangesByStatus(table);
  const pickCodePoint = (status) => {
    const [lo, hi] = r.pick(ranges.get(status));
    return String.fromCodePoint(lo + Math.floor(r.next() * (hi - lo + 1)));
  };
  const tlds = ["com", "example", "\u4e2d\u56fd", "xn--fiqs8s", "\u00fc", "COM", ""];
  const contexts = [(c) => c, (c) => "a" + c, (c) => c + "b", (c) => "x" + c + "y", (c) => "A" + c + "Z"];
  for (const status of Object.values(STATUS)) {
    for (let i = 0; i < 150; i++) {
      hosts.push(r.pick(contexts)(pickCodePoint(status)) + "." + r.pick(tlds));
    }
  }

  // Joiners: ZWJ and ZWNJ after a virama, ZWNJ between joining letters, and both elsewhere.
  const joiners = [
    "\u0915\u094d\u200d\u0937", "\u0915\u094d\u200c\u0937", "\u0628\u200c\u0628",
    "\u0628\u064b\u200c\u064b\u0628", "\u0628\u200c", "\u200c\u0628", "a\u200cb", "a\u200db",
    "\u200d", "\u200c", "\u0627\u200c\u0628", "\u0628\u200c\u0627", "\u0644\u200c\u0627",
    "\u0dca\u200d", "\u0d9a\u0dca\u200d\u0dbb", "\u0915\u200d", "\u094d\u200d",
    "\u0628\u200d\u0628", "\u0628\u200c\u200c\u0628", "\u0905\u094d\u200c",
  ];
  for (const j of joiners) {
    hosts.push(j + ".com", "a." + j, "xn--ls8h." + j, j.toUpperCase() + ".\u00fc");
  }

  // Bidi: letters of each direction, digits (EN and AN), marks and neutrals, mixed.
  const bidi = {
    L: ["a", "\u00e9", "\u0905", "\u4e2d"], R: ["\u05d0", "\u05d1", "\u07ca"],
    AL: ["\u0627", "\u0628", "\u0710"], EN: ["1", "9", "\u06f1"], AN: ["\u0661", "\u0669"],
    NSM: ["\u0300", "\u05b4", "\u064b"], ON: ["!", "~", "="], ES: ["-", "+"], CS: [",", "\u00a0"],
    ET: ["$", "\u00b0"],
  };
  const classes = Object.keys(bidi);
  const bidiLabel = () => {
    let label = "";
    const n = 1 + Math.floor(r.next() * 4);
    for (let k = 0; k < n; k++) label += r.pick(bidi[r.pick(classes)]);
    return label;
  };
  for (let i = 0; i < 500; i++) {
    const labels = [];
    const n = 1 + Math.floor(r.next() * 3);
    for (let k = 0; k < n; k++) labels.push(r.chance(0.3) ? r.pick(["a", "1a", "a1", "xn--ls8h"]) : bidiLabel());
    hosts.push(labels.join("."));
  }
  hosts.push("look\u05beout.net", "\u05d0\u05d1.1a", "1a.\u05d0", "\u05d0.a1", "\u0627\u0661\u06f1.com");

  // Deviation characters and their capitals, alone and in punycode.
  for (const d of ["\u00df", "\u1e9e", "\u03c2", "\u03a3", "\u200c", "\u200d", "SS"]) {
    hosts.push("fa" + d + ".de", d + ".com", "\u03b1" + d + ".gr", "xn--zca." + d, d + d + ".\u00fc");
  }
  hosts.push("xn--zca.com", "xn--fa-hia.de", "xn--3xa.gr", "xn--ss-d79a.com");

  // Lengths: labels around 63 octets before and after Punycode, names past 253.
  for (const n of [61, 62, 63, 64, 70, 200]) {
    hosts.push("a".repeat(n) + "\u00fc.com", "\u00fc".repeat(n) + ".com", "a".repeat(n) + ".\u00fc");
  }
  hosts.push(("\u00fc" + "a".repeat(60) + ".").repeat(5) + "com", ("abc.").repeat(70) + "\u00fc");

  // Hyphens at every position of a non-ASCII label and of an ASCII one beside it.
  for (const base of ["b\u00fccher", "\u4e2d\u6587\u7f51", "abcdef"]) {
    const cps = [...base];
    for (let at = 0; at <= cps.length; at++) {
      for (const hy of ["-", "--"]) {
        const label = [...cps.slice(0, at), hy, ...cps.slice(at)].join("");
        hosts.push(label + ".\u00fc", label + ".com");
      }
    }
  }
  hosts.push("-\u00fc-.com", "\u00fc--.com", "--\u00fc.com", "ab--\u00fc.com", "\u00fc.-", "-.\u00fc");

  // "xn--" labels: valid, invalid Punycode, decoding to ASCII or nothing, to mapped or
  // disallowed code points, to a label that itself starts with "xn--", with upper case.
  const aces = [
    "xn--bcher-kva", "XN--BCHER-KVA", "xn--zca", "xn--", "xn--a", "xn--abc-", "xn--8i7caa",
    "xn--ls8h", "xn--tda", "xn--xn---tda", "xn--xn--a-ph", "xn--a-ecp.ru", "xn--0.pt", "xn--u-ccb",
    "xn--ab-j1t", "xn--1ug", "xn--4db", "xn--mgbb", "xn--nxasmq6b", "xn--9d0d", "xn--zz", "Xn--zcA",
    "xn--55qx5d", "xn--d1acufc5f", "xn--ko-gka", "\uff58\uff4e--abc-", "\uff58\uff4e--\u00fc",
  ];
  for (const ace of aces) hosts.push(ace, ace + ".\u00fc", "\u00fc." + ace, "a." + ace + ".com");

  const dots = [".", "\u3002", "\uff0e", "\uff61"];
  const rows = [];
  for (const host of hosts) {
    let text = host;
    if (r.chance(0.1)) text = text.replaceAll(".", r.pick(dots));
    if (r.chance(0.1)) text = encodeURIComponent(text).replaceAll("%2E", ".");
    rows.push({ input: `${r.pick(["http", "https", "ws", "ftp"])}://${text}/` });
  }
  return rows;
}

const table = readJsonLines(casesPath).map(({ input, base }) =>
  base === undefined ? { input } : { input, base });
const rows = [...table, ...generate(Number(seedText), Number(countText))];
if (mappingTable !== null) rows.push(...hostRows(Number(seedText), mappingTable));
const entries = loadAllowList(allowPath);
const rewriteEntries = reference === "node" ? entries.filter((e) => e.rewrite !== undefined) : [];
const inputEntries = entries.filter((e) => e.rewrite === undefined);
for (const entry of rewriteEntries) {
  if (!(entry.rewrite in rewrites)) throw new Error(`unknown rewrite ${entry.rewrite}`);
}
const ours = runDriver(driver, "url", rows);

const disagreements = [];
let explained = 0;
rows.forEach((row, i) => {
  const mine = ours[i];
  const url = referenceParse(row);
  const answer =
    url === null ? { failure: true } : { href: url.href, host: url.hostname, origin: url.origin };
  if (agrees(mine, answer)) return;
  if (url !== null && !mine.failure) {
    let href = answer.href;
    const applied = [];
    for (const entry of rewriteEntries) {
      const next = rewrites[entry.rewrite](url, href, row);
      if (next !== href) {
        applied.push(entry);
        href = next;
      }
    }
    if (applied.length > 0 && agrees(mine, { ...answer, href })) {
      for (const entry of applied) entry.used += 1;
      explained += 1;
      return;
    }
  }
  if (allowed(inputEntries, reference, row, mine)) {
    explained += 1;
    return;
  }
  disagreements.push({ row, ours: mine, other: answer });
});

const name = reference === "node" ? `url differential vs Node ${process.version}`
  : `url differential vs whatwg-url@${whatwgVersion} (tr46@${tr46Version})`;
process.exit(report(name, rows.length, disagreements, explained,
  entries.filter((e) => e.key === undefined || e.key === reference)));
