// What the package's tests share: the project's paths, the native tools to
// compare with, the bundled examples read as strokes.
import { execFileSync, spawnSync } from "node:child_process";
import { existsSync, readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";
import path from "node:path";

export const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
export const example = (name) => path.join(root, "examples", name);
export const readExample = (name) => readFileSync(example(name), "utf8");

// The native build the agreement tests compare with (VANTREL_BUILD, default build/).
export const nativeBuild = path.resolve(process.env.VANTREL_BUILD ?? path.join(root, "build"));
export const nativeTool = path.join(nativeBuild, "vantrel-tool");
export const labelledStrokes = path.join(nativeBuild, "make-labelled-strokes");
export const haveNative = existsSync(nativeTool) && existsSync(labelledStrokes);

// Runs vantrel-tool; returns {status, stdout, stderr}.
export function runTool(args, options = {}) {
  const run = spawnSync(nativeTool, args, { encoding: "utf8", maxBuffer: 1 << 28, ...options });
  return { status: run.status, stdout: run.stdout, stderr: run.stderr };
}

export function makeLabelledStrokes(args) {
  return execFileSync(labelledStrokes, args, { encoding: "utf8", maxBuffer: 1 << 28 });
}

export const jsonLines = (text) => text.split("\n").filter((l) => l.trim() !== "").map((l) => JSON.parse(l));

// A points file ("x y" per line, # comments) as [[x, y], ...].
export function pointsOfText(text) {
  return text.split("\n").map((l) => l.trim()).filter((l) => l !== "" && !l.startsWith("#"))
    .map((l) => l.split(/[\s,]+/).map(Number));
}

// An observation file (a count, then that many angles) as angles.
export const anglesOfText = (text) => text.trim().split(/\s+/).slice(1).map(Number);

// A seeded dictionary of `count` distinct direction-words, 1 to 6 letters.
export function randomDictionary(count, seed) {
  let state = seed >>> 0;
  const next = () => (state = (Math.imul(state, 1664525) + 1013904223) >>> 0) / 2 ** 32;
  const words = new Set();
  while (words.size < count) {
    const length = 1 + Math.floor(next() * 6);
    let word = "";
    while (word.length < length) word += "R9U7L1D3"[Math.floor(next() * 8)];
    words.add(word);
  }
  return `${count}\n` + [...words].map((w) => `${w} ${1 + Math.floor(next() * 1000)}`).join("\n") + "\n";
}
