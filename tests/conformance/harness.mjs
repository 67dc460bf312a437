// Shared pieces of the differential tests: a seeded generator, the driver round trip and the
// allow-list of explained disagreements.
import { spawnSync } from "node:child_process";
import { existsSync, mkdirSync, readFileSync } from "node:fs";
import { join } from "node:path";

// Exit code that ctest reads as "skipped" (SKIP_RETURN_CODE in CMakeLists.txt).
export const SKIP = 77;

// Ends the run as skipped, saying why; where the run must be whole (OVRA_REQUIRE_ALL_TESTS=1, as
// scripts/test.sh sets once it has installed every tool) as failed instead.
export function skip(why) {
  if (process.env.OVRA_REQUIRE_ALL_TESTS === "1") {
    console.log(`failed: ${why} (OVRA_REQUIRE_ALL_TESTS=1: this run must not skip)`);
    process.exit(1);
  }
  console.log(`skipped: ${why}`);
  process.exit(SKIP);
}

// mulberry32: small, seedable and the same on every Node version, so that a failing input
// found by the generator is found again by the next run.
export function rng(seed) {
  let a = seed >>> 0;
  const next = () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
  return {
    next,
    pick: (list) => list[Math.floor(next() * list.length)],
    chance: (p) => next() < p,
  };
}

// Reads JSON lines, skipping blank lines and lines that start with "//".
export function readJsonLines(path) {
  return readFileSync(path, "utf8")
    .split("\n")
    .map((line, index) => ({ line: line.trim(), number: index + 1 }))
    .filter(({ line }) => line !== "" && !line.startsWith("//"))
    .map(({ line, number }) => {
      try {
        return JSON.parse(line);
      } catch (e) {
        throw new Error(`${path}:${number}: ${e.message}`);
      }
    });
}

// Sends every row through the driver in one process and returns its answers in order.
export function runDriver(driver, mode, rows) {
  const input = rows.map((row) => JSON.stringify(row)).join("\n") + "\n";
  const result = spawnSync(driver, [mode], { input, maxBuffer: 1 << 28, encoding: "utf8" });
  if (result.error) throw result.error;
  if (result.status !== 0) {
    throw new Error(`driver exited with ${result.status}: ${result.stderr}`);
  }
  const answers = result.stdout.split("\n").filter((line) => line !== "").map((l) => JSON.parse(l));
  if (answers.length !== rows.length) {
    throw new Error(`driver answered ${answers.length} rows of ${rows.length}`);
  }
  return answers;
}

// An allow-list entry names an input exactly ("input", with "base" when the row has one), by a
// regular expression ("input_regex", optionally with "base_regex") or, for a known change of a standard that the other side
// predates, the test's own rewrite of the other side's answer ("rewrite"); each must say why
// the disagreement is acceptable.
export function loadAllowList(path) {
  const entries = readJsonLines(path);
  for (const entry of entries) {
    if (typeof entry.reason !== "string" || entry.reason.trim().length < 10) {
      throw new Error(`${path}: entry without a reason: ${JSON.stringify(entry)}`);
    }
    if (entry.input === undefined && entry.input_regex === undefined && entry.rewrite === undefined &&
        entry.flag === undefined) {
      throw new Error(`${path}: entry names no input: ${JSON.stringify(entry)}`);
    }
    if (entry.input_regex !== undefined) entry.regex = new RegExp(entry.input_regex, "u");
    if (entry.base_regex !== undefined) entry.baseRegex = new RegExp(entry.base_regex, "u");
    entry.used = 0;
  }
  return entries;
}

// An entry with "flag" also needs that field to be true in our driver's answer ("answer").
export function allowed(entries, key, row, answer = {}) {
  for (const entry of entries) {
    if (entry.key !== undefined && entry.key !== key) continue;
    if (entry.flag !== undefined && answer[entry.flag] !== true) continue;
    if (entry.pattern !== undefined && entry.pattern !== row.pattern) continue;
    const hit =
      entry.input === undefined && entry.regex === undefined ? true
      : entry.regex !== undefined
        ? entry.regex.test(row.input) &&
          (entry.baseRegex === undefined || entry.baseRegex.test(row.base ?? ""))
        : entry.input === row.input && (entry.base ?? null) === (row.base ?? null);
    if (hit) {
      entry.used += 1;
      return entry;
    }
  }
  return null;
}

// Prints the outcome; returns the process exit code.
export function report(name, total, disagreements, explained, entries) {
  for (const d of disagreements) {
    console.log(`DISAGREE ${JSON.stringify(d.row)}\n  ours:  ${JSON.stringify(d.ours)}\n  other: ${JSON.stringify(d.other)}`);
  }
  const unused = entries.filter((e) => e.used === 0);
  for (const entry of unused) {
    // Not a failure: another Node or ICU may agree with us where this one does not.
    console.log(`note: allow-list entry not needed here: ${JSON.stringify(entry.input ?? entry.input_regex ?? entry.rewrite ?? entry.flag)}`);
  }
  console.log(
    `${name}: ${total} rows, ${disagreements.length} disagreements, ${explained} explained by the allow-list`,
  );
  return disagreements.length === 0 ? 0 : 1;
}

// Installs npm packages at pinned versions ({name: version}) into <prefix> unless they are there
// already. Returns null on success, else why it could not (no npm, no registry); "noNpm" is
// the reason given when there is no npm, "timeout" how long npm may take.
export function installPinned(prefix, npm, packages,
  { noNpm = "npm was not found", timeout = 180000 } = {}) {
  const installed = (name) => {
    const file = join(prefix, "node_modules", name, "package.json");
    return existsSync(file) ? JSON.parse(readFileSync(file, "utf8")).version : null;
  };
  const missing = () => Object.entries(packages).filter(([name, v]) => installed(name) !== v);
  if (missing().length === 0) return null;
  if (!npm || npm.endsWith("NOTFOUND")) return noNpm;
  mkdirSync(prefix, { recursive: true });
  const specs = Object.entries(packages).map(([name, v]) => `${name}@${v}`);
  const install = spawnSync(
    npm, ["install", "--prefix", prefix, "--no-audit", "--no-fund", "--no-save", ...specs],
    { encoding: "utf8", timeout },
  );
  if (install.status === 0 && missing().length === 0) return null;
  return `could not install ${specs.join(" ")} (${install.error?.message ??
    ((install.stderr || "").trim().split("\n").pop() || `npm exited with ${install.status}`)})`;
}
