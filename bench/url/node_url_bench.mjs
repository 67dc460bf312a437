// Times Node's URL on the same address set as url_bench's parse_address_set, for a ratio:
//   node bench/url/node_url_bench.mjs [rounds]
// Prints nanoseconds per address; compare with url_bench's items_per_second.
import { readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
const addresses = readFileSync(join(here, "addresses.txt"), "utf8")
  .split("\n")
  .filter((line) => line !== "" && !line.startsWith("#"));
const rounds = Number(process.argv[2] ?? 200000);

let sink = 0;
function round() {
  for (const text of addresses) sink += new URL(text).href.length;
}
for (let i = 0; i < 20000; i++) round();  // let the JIT settle

const best = [];
for (let run = 0; run < 5; run++) {
  const start = process.hrtime.bigint();
  for (let i = 0; i < rounds / 5; i++) round();
  const ns = Number(process.hrtime.bigint() - start);
  best.push(ns / ((rounds / 5) * addresses.length));
}
best.sort((a, b) => a - b);
console.log(`node ${process.version}: ${addresses.length} addresses, ` +
  `${best[0].toFixed(1)} ns per address (best of 5), median ${best[2].toFixed(1)} ns` +
  (sink === 0 ? " (no output?)" : ""));
