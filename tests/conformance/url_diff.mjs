// Holds our URL parser beside Node's URL on a table of inputs and on generated ones, and fails
// on any disagreement of href, host, origin or failure that the allow-list does not explain.
//
//   node url_diff.mjs <conformance_driver> <url_cases.jsonl> <url_allow.jsonl> [seed] [count]
import { allowed, loadAllowList, readJsonLines, report, rng, runDriver } from "./harness.mjs";

const [driver, casesPath, allowPath, seedText = "20240601", countText = "4000"] =
  process.argv.slice(2);
if (!driver || !casesPath || !allowPath) {
  console.error("usage: node url_diff.mjs <driver> <cases.jsonl> <allow.jsonl> [seed] [count]");
  process.exit(2);
}

const specialSchemes = new Set(["http:", "https:", "ws:", "wss:", "ftp:", "file:"]);

function nodeParse(row) {
  try {
    return row.base !== undefined ? new URL(row.input, row.base) : new URL(row.input);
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

const table = readJsonLines(casesPath).map(({ input, base }) =>
  base === undefined ? { input } : { input, base });
const rows = [...table, ...generate(Number(seedText), Number(countText))];
const entries = loadAllowList(allowPath);
const rewriteEntries = entries.filter((e) => e.rewrite !== undefined);
const inputEntries = entries.filter((e) => e.rewrite === undefined);
for (const entry of rewriteEntries) {
  if (!(entry.rewrite in rewrites)) throw new Error(`unknown rewrite ${entry.rewrite}`);
}
const ours = runDriver(driver, "url", rows);

const disagreements = [];
let explained = 0;
rows.forEach((row, i) => {
  const mine = ours[i];
  const url = nodeParse(row);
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
  if (allowed(inputEntries, "url", row)) {
    explained += 1;
    return;
  }
  disagreements.push({ row, ours: mine, other: answer });
});

process.exit(report("url differential", rows.length, disagreements, explained, entries));
