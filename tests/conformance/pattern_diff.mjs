// Holds our URL Pattern engine beside the npm URLPattern polyfill: test() and exec() (each
// component's input and groups) on generated addresses, for the two product origin patterns and
// a few general ones. Fails on any disagreement that the allow-list does not explain.
//
//   node pattern_diff.mjs <conformance_driver> <pattern_allow.jsonl> <npm prefix> <version> [npm]
//
// The polyfill is installed into <npm prefix> at the pinned version; without npm or a reachable
// registry the test is skipped, not failed.
import { join } from "node:path";
import { pathToFileURL } from "node:url";

import {
  allowed, installPinned, loadAllowList, report, rng, runDriver, skip,
} from "./harness.mjs";

const [driver, allowPath, prefix, version, npm = "npm", seedText = "7", countText = "600"] =
  process.argv.slice(2);
if (!driver || !allowPath || !prefix || !version) {
  console.error("usage: node pattern_diff.mjs <driver> <allow.jsonl> <npm prefix> <version> [npm]");
  process.exit(2);
}

const why = installPinned(prefix, npm, { "urlpattern-polyfill": version }, {
  noNpm: "npm was not found, so urlpattern-polyfill cannot be installed", timeout: 120000,
});
if (why !== null) {
  skip(why);
}
const polyfill = join(prefix, "node_modules", "urlpattern-polyfill", "dist", "urlpattern.js");
const { URLPattern } = await import(pathToFileURL(polyfill).href);

// The origin form of a pattern, as an access grant compiles it: search and hash match anything
// when left out or empty, the pathname when left out, empty or "/".
function originPattern(text) {
  const p = new URLPattern(text);
  return new URLPattern({
    protocol: p.protocol, username: p.username, password: p.password, hostname: p.hostname,
    port: p.port,
    pathname: p.pathname === "" || p.pathname === "/" ? "*" : p.pathname,
    search: p.search === "" ? "*" : p.search,
    hash: p.hash === "" ? "*" : p.hash,
  });
}

const components = ["protocol", "username", "password", "hostname", "port", "pathname", "search",
  "hash"];

function polyfillAnswer(row) {
  let pattern;
  try {
    pattern = row.origin
      ? originPattern(row.pattern)
      : row.pattern_base !== undefined
        ? new URLPattern(row.pattern, row.pattern_base)
        : new URLPattern(row.pattern);
  } catch {
    return { error: true };
  }
  const args = row.base !== undefined ? [row.input, row.base] : [row.input];
  let test;
  let result;
  try {
    test = pattern.test(...args);
    result = pattern.exec(...args);
  } catch {
    // The standard returns no match for an address that does not parse.
    test = false;
    result = null;
  }
  if (!result) return { test, exec: null };
  const exec = {};
  for (const name of components) {
    const groups = {};
    for (const [key, value] of Object.entries(result[name].groups)) groups[key] = value ?? null;
    exec[name] = { input: result[name].input, groups };
  }
  return { test, exec };
}

// Key order differs (JavaScript puts integer keys first), so compare in a canonical form.
function canonical(value) {
  if (Array.isArray(value)) return value.map(canonical);
  if (value && typeof value === "object") {
    return Object.fromEntries(Object.keys(value).sort().map((k) => [k, canonical(value[k])]));
  }
  return value;
}

const productHosts = [
  "app.getovra.com", "APP.GETOVRA.COM", "App.GetOvra.com", "app.getovra.com.", "docs.getovra.com",
  "a.b.getovra.com", "getovra.com", ".getovra.com", "x..getovra.com", "evilgetovra.com",
  "app.getovra.com.evil.example", "app.getovra.co", "app-getovra.com", "app.getovra.com%2e",
  "app%2Egetovra.com", "\u00e4pp.getovra.com", "xn--pp-via.getovra.com",
  "\uff41pp.getovra.com", "app.getovra\u3002com", "app.getovr\u0430.com", "app.get\u00f6vra.com",
  "*.getovra.com", "127.0.0.1", "[::1]", "app.getovra.com\\@evil.example", "evil.example#",
  "a%40b.getovra.com", "ex ample.getovra.com", "_x.getovra.com", "a.getovra.com.evil.getovra.com",
  "example.com", "www.example.com", "a.b.example.com", "EXAMPLE.com", "example.com.",
];
const schemes = ["https", "https", "https", "HTTPS", "http", "wss", "ftp", "file", "foo",
  "javascript", "data"];
const credentials = ["", "", "", "user@", "user:pass@", "app.getovra.com@", ":@",
  "evil.example:x@"];
const ports = ["", "", "", ":443", ":8443", ":80", ":0", ":65536", ":x"];
const paths = ["", "/", "/", "/workspace/42", "/foo/bar", "/foo/", "/foo", "/foo/bar/baz",
  "/books/123", "/books/abc", "/books/", "/books/1.5", "/x/baz", "/x/y/baz", "/%2e%2e/x",
  "/a/../b", "/\u00fc", "/a%2Fb", "/foo/b%20r", "\\x\\baz", "//baz", "/BAZ", "/foo/:bar"];
const queries = ["", "", "?", "?tab=1", "?a=b&c=%", "?\u00fc"];
const fragments = ["", "", "#", "#top", "#a b"];
const noise = ["", "", "", "", " ", "\t", "\n", "\u0000"];

function address(r, p) {
  // Half of the addresses come from the pattern's own neighbourhood, so that its groups are
  // exercised and not only its refusals.
  const near = p.hosts !== undefined && r.chance(0.5);
  const text = r.pick(schemes) + "://" + r.pick(credentials) +
    r.pick(near ? p.hosts : productHosts) + r.pick(near && p.ports ? p.ports : ports) +
    r.pick(near ? p.paths : paths) +
    r.pick(queries) + r.pick(fragments);
  return r.pick(noise) + text + r.pick(noise);
}

const relative = ["/foo/x", "/foo/", "/foo", "/foo/x/y", "/books/42", "/books/4a2", "/books/",
  "../books/7", "/foo/%C3%BC", "/FOO/x", "?q", "/foo/x?y#z", "//other.example/foo/x"];
const base = "https://example.com/base/";

const patterns = [
  { pattern: "https://app.getovra.com/*" },
  { pattern: "https://*.getovra.com/*" },
  { pattern: "https://app.getovra.com/*", origin: true },
  { pattern: "https://*.getovra.com/*", origin: true },
  { pattern: "https://app.getovra.com", origin: true },
  {
    pattern: ":protocol://:host/:path*",
    hosts: ["localhost", "example", "h", "EXAMPLE", "xn--nxasmq6b", "\u00fc", "h%41", "[::1]"],
    paths: ["", "/", "/a", "/a/b/c", "/a//b", "/%2e/x", "/\u00fc/x", "/a b"],
  },
  { pattern: "/foo/:bar?", pattern_base: "https://example.com" },
  {
    pattern: "https://*.example.com/*/baz",
    hosts: ["www.example.com", "a.b.example.com", "example.com", ".example.com", "WWW.Example.COM",
      "www.example.com.", "www.example.com.evil.example", "\u00fc.example.com"],
    paths: ["/x/baz", "/x/y/baz", "/baz", "/x/baz/", "/x/BAZ", "/%78/baz", "/x/b%61z", "/x/baz?"],
  },
  { pattern: "/books/:id(\\d+)", pattern_base: "https://example.com" },
  // Port patterns whose fixed text is the default port; optional groups that do not take part.
  ...["https://*:443*/*", "https://*:*443/*"].map((pattern) => ({
    pattern,
    hosts: ["example.com", "a.example"],
    ports: ["", ":443", ":4430", ":4431", ":8443", ":1443", ":80", ":44"],
    paths: ["/", "/x"],
  })),
  {
    pattern: "https://{:sub.}?example.com:{:port}?/:a{-:b}?",
    hosts: ["example.com", "x.example.com", "x.y.example.com"],
    ports: ["", ":443", ":8443"],
    paths: ["/", "/x", "/x-y", "/-y", "/x-", "/x/y"],
  },
];

const r = rng(Number(seedText));
const rows = [];
for (const p of patterns) {
  for (let i = 0; i < Number(countText); i++) rows.push({ pattern: p.pattern, pattern_base: p.pattern_base, origin: p.origin,
    input: address(r, p) });
  for (const input of relative) {
    const where = { pattern: p.pattern, pattern_base: p.pattern_base, origin: p.origin };
    rows.push({ ...where, input: "https://example.com" + (input.startsWith("/") ? input : "/" + input) });
    rows.push({ ...where, input, base });
  }
}

const entries = loadAllowList(allowPath);
const ours = runDriver(driver, "pattern", rows);
const disagreements = [];
let explained = 0;
const matches = Object.fromEntries(
  patterns.map((p) => [p.pattern + (p.origin ? " (origin)" : ""), 0]));
rows.forEach((row, i) => {
  const other = polyfillAnswer(row);
  if (other.test) matches[row.pattern + (row.origin ? " (origin)" : "")] += 1;
  if (JSON.stringify(canonical(ours[i])) === JSON.stringify(canonical(other))) return;
  if (allowed(entries, "pattern", row)) {
    explained += 1;
    return;
  }
  disagreements.push({ row, ours: ours[i], other });
});
for (const [name, count] of Object.entries(matches)) console.log(`matches of ${name}: ${count}`);
process.exit(report(`url pattern differential vs urlpattern-polyfill@${version}`, rows.length,
  disagreements, explained, entries));
