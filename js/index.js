// vantrel for JavaScript: the stroke decoder compiled to WebAssembly.
//
//   import { createVantrel } from "vantrel";
//   const vantrel = await createVantrel();
//   const decoder = vantrel.Decoder.fromText("3\nR 1\nU 1\nRU 2\n");
//   decoder.decode([[0, 0], [10, 0], [10, 10]], { top: 3 });
//   // -> { word: "^RU$", probability: 0.99999994..., labels: "^RRR...UUU$", top: [...], positionWeights: [...] }
//   decoder.free();
import createVantrelCore from "./dist/vantrel-core.js";

const isNode = typeof process === "object" && typeof process.versions?.node === "string";

// In node the compiled module can neither fetch its .wasm file nor find
// CommonJS's globals in an ES module: hand it both.
async function nodeModuleOptions() {
  const [{ createRequire }, { readFile }, { fileURLToPath }, { dirname }] = await Promise.all([
    import("node:module"), import("node:fs/promises"), import("node:url"), import("node:path"),
  ]);
  const wasmUrl = new URL("./dist/vantrel-core.wasm", import.meta.url);
  return {
    wasmBinary: await readFile(wasmUrl),
    nodeRequire: createRequire(import.meta.url),
    nodeDirname: dirname(fileURLToPath(wasmUrl)),
  };
}

// Every native call answers with JSON text: the result or {"error": "..."}.
function answer(text) {
  const value = JSON.parse(text);
  if (value !== null && typeof value === "object" && typeof value.error === "string") {
    throw new Error(value.error);
  }
  return value;
}

function isPair(p) {
  return Array.isArray(p) || ArrayBuffer.isView(p) || (p !== null && typeof p === "object" && "x" in p);
}

function flatPoints(p) {
  if (p.length % 2 !== 0) throw new Error("stroke: a flat points array needs an even length");
  return { values: Float64Array.from(p), points: true };
}

// A stroke as the caller may give it: [[x, y], ...] or [{x, y}, ...] (points),
// [a0, a1, ...] (angles), or {points} / {angles} where points may also be a
// flat typed array x0, y0, x1, y1, ... A bare typed array could be either:
// `kind` ("points" or "angles") says which, and without it it is read as
// angles, as it always was.
function strokeValues(stroke, kind) {
  if (kind !== undefined && kind !== "points" && kind !== "angles") {
    throw new Error('kind must be "points" or "angles"');
  }
  const agrees = (found) => {
    if (kind !== undefined && kind !== found) throw new Error(`stroke: kind is "${kind}", but the stroke holds ${found}`);
  };
  if (stroke !== null && typeof stroke === "object" && !Array.isArray(stroke) && !ArrayBuffer.isView(stroke)) {
    if (("points" in stroke) === ("angles" in stroke)) {
      throw new Error('stroke: expected exactly one of "points" and "angles"');
    }
    if ("angles" in stroke) {
      agrees("angles");
      return { values: Float64Array.from(stroke.angles), points: false };
    }
    agrees("points");
    const p = stroke.points;
    return ArrayBuffer.isView(p) ? flatPoints(p) : { values: flattenPoints(p), points: true };
  }
  if (ArrayBuffer.isView(stroke)) {
    return kind === "points" ? flatPoints(stroke) : { values: Float64Array.from(stroke), points: false };
  }
  if (!Array.isArray(stroke)) throw new Error("stroke: expected points [[x, y], ...] or angles [a, ...]");
  if (stroke.length > 0 && isPair(stroke[0])) {
    agrees("points");
    return { values: flattenPoints(stroke), points: true };
  }
  agrees("angles");
  return { values: Float64Array.from(stroke, (a) => (typeof a === "number" ? a : NaN)), points: false };
}

function flattenPoints(points) {
  if (!Array.isArray(points)) throw new Error('stroke: "points" must be an array of [x, y] pairs');
  const flat = new Float64Array(points.length * 2);
  points.forEach((p, i) => {
    const x = Array.isArray(p) || ArrayBuffer.isView(p) ? (p.length === 2 ? p[0] : undefined) : p?.x;
    const y = Array.isArray(p) || ArrayBuffer.isView(p) ? (p.length === 2 ? p[1] : undefined) : p?.y;
    if (typeof x !== "number" || typeof y !== "number") {
      throw new Error(`stroke: point ${i} must be a pair [x, y]`);
    }
    flat[2 * i] = x;
    flat[2 * i + 1] = y;
  });
  return flat;
}

// An option's number; the module checks its range.
function numberOption(value, name, fallback) {
  if (value === undefined || value === null) return fallback;
  if (typeof value !== "number") throw new Error(`${name} must be a number`);
  return value;
}

function bindDecoder(core) {
  // Decoders nobody freed are freed when they are collected.
  const unfreed = new FinalizationRegistry((native) => native.delete());

  // Copies the stroke into the module's memory for the length of one call.
  function withStroke(stroke, kind, call) {
    const { values, points } = strokeValues(stroke, kind);
    const ptr = core._malloc(Math.max(values.length, 1) * 8);
    try {
      core.HEAPF64.set(values, ptr / 8);
      return call(ptr, points ? values.length / 2 : values.length, points);
    } finally {
      core._free(ptr);
    }
  }

  class Decoder {
    #native;

    constructor(native) {
      this.#native = native;
      unfreed.register(this, native, this);
    }

    // `model`: a model file's JSON text, or settings {sigma, advance_root, advance, resample}.
    static fromText(dictionaryText, model) {
      if (typeof dictionaryText !== "string") throw new Error("dictionary: expected the text of a dictionary");
      const modelText = typeof model === "string" ? model : "";
      const settingsText = model !== null && typeof model === "object" ? JSON.stringify(model) : "";
      const native = new core.NativeDecoder();
      const error = native.load(dictionaryText, modelText, settingsText);
      if (error !== "") {
        native.delete();
        answer(error);
      }
      return new Decoder(native);
    }

    #alive() {
      if (this.#native === null) throw new Error("the decoder was freed");
      return this.#native;
    }

    decode(stroke, { top = 0, yDown = false, resample, positionWeights = true, reject, kind } = {}) {
      const native = this.#alive();
      const k = numberOption(top, "top", 0);
      const r = numberOption(resample, "resample", 0);
      const threshold = reject === undefined || reject === null ? NaN : Number(reject);
      if (reject != null && !(threshold >= 0 && threshold <= 1)) throw new Error("reject must be in [0, 1]");
      return withStroke(stroke, kind, (ptr, count, points) =>
        answer(native.decode(ptr, count, points, k, !!yDown, r, !!positionWeights, threshold)));
    }

    // The `top` most probable words (3 unless said; every word for 0) for a
    // stroke still being drawn: [{word, probability, letter}], best first.
    live(strokeSoFar, { top = 3, yDown = false, resample, kind } = {}) {
      const native = this.#alive();
      const k = numberOption(top, "top", 3);
      const r = numberOption(resample, "resample", 0);
      return withStroke(strokeSoFar, kind, (ptr, count, points) =>
        answer(native.live(ptr, count, points, k, !!yDown, r)).guesses);
    }

    renderSvg(stroke, { yDown = false, resample, kind } = {}) {
      const native = this.#alive();
      const r = numberOption(resample, "resample", 0);
      return withStroke(stroke, kind, (ptr, count, points) => answer(native.render(ptr, count, points, !!yDown, r)).svg);
    }

    // {words, checksum, settings: {sigma, advance_root, advance, resample}, version, warning}
    info() {
      return answer(this.#alive().info());
    }

    free() {
      if (this.#native === null) return;
      unfreed.unregister(this);
      this.#native.delete();
      this.#native = null;
    }
  }
  return Decoder;
}

// Loads the module; `options` go to it (say `locateFile` to find the .wasm elsewhere).
export async function createVantrel(options = {}) {
  const core = await createVantrelCore({ ...(isNode ? await nodeModuleOptions() : {}), ...options });
  return {
    Decoder: bindDecoder(core),
    // Bytes the module's allocator holds: back where it was once every decoder is freed.
    heapBytesInUse: () => core.heapBytesInUse(),
  };
}

export default createVantrel;
