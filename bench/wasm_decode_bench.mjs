// Per-stroke decode time of the WebAssembly package in node, for
// wasm_decode_bench.sh: builds the decoder from DICT, decodes every line of
// STROKES as `vantrel-tool batch` does (parse the line, decode, write the
// result), and prints {"setup_s": ..., "per_stroke_ms": ...} for one pass.
//   node bench/wasm_decode_bench.mjs DICT STROKES
import { readFileSync } from "node:fs";
import { performance } from "node:perf_hooks";
import { createVantrel } from "../js/index.js";

const [dictionaryPath, strokesPath] = process.argv.slice(2);
const lines = readFileSync(strokesPath, "utf8").split("\n").filter((l) => l.trim() !== "");
const vantrel = await createVantrel();

const built = performance.now();
const decoder = vantrel.Decoder.fromText(readFileSync(dictionaryPath, "utf8"));
const setup = (performance.now() - built) / 1000;

let written = 0;
const start = performance.now();
for (const line of lines) {
  const record = JSON.parse(line);
  const stroke = record.points ? { points: record.points } : { angles: record.angles };
  written += JSON.stringify(decoder.decode(stroke, { positionWeights: false })).length;
}
const elapsed = performance.now() - start;
decoder.free();
console.log(JSON.stringify({ setup_s: setup, per_stroke_ms: elapsed / lines.length, bytes: written }));
