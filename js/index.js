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

// How a stroke reaches the module (the order of the native stroke_form).
const ANGLES = 0;
const POINTS = 1;
const JSON_RECORD = 2;

const isNumberArray = (v) => ArrayBuffer.isView(v) && !(v instanceof DataView) &&
  !(v instanceof BigInt64Array) && !(v instanceof BigUint64Array);
const isPointObject = (p) => p !== null && typeof p === "object" && !Array.isArray(p) && !ArrayBuffer.isView(p);

// Typed arrays of numbers, and arrays that hold only numbers or pairs of
// them, are copied into the module's memory; anything else goes as the JSON
// object a strokes file holds, which the module reads with the command
// line's checks and words. JSON has no holes, NaN, BigInt or Set: they
// become what the reader refuses (null, a string, an object), never a number.
function jsonValue(key, value) {
  if (typeof value === "bigint") return String(value);
  if (ArrayBuffer.isView(value) && !(value instanceof DataView)) return Array.from(value);
  return value;
}

// {points: [[x, y], ...]} from [{x, y}, ...] too; a hole stays a hole.
const asPairs = (points) =>
  Array.isArray(points) ? Array.from(points, (p) => (isPointObject(p) ? [p.x, p.y] : p)) : points;

// The numbers of [a0, a1, ...], or null when one is not a number (or a hole).
function numbersOf(values) {
  const out = new Float64Array(values.length);
  for (let i = 0; i < values.length; ++i) {
    if (typeof values[i] !== "number") return null;
    out[i] = values[i];
  }
  return out;
}

// x0, y0, x1, y1, ... of [[x, y], ...] or [{x, y}, ...], or null when one
// is not a pair of numbers.
function flatPairs(points) {
  const out = new Float64Array(points.length * 2);
  for (let i = 0; i < points.length; ++i) {
    const p = points[i];
    const [x, y] = Array.isArray(p) ? (p.length === 2 ? p : []) : isPointObject(p) ? [p.x, p.y] : [];
    if (typeof x !== "number" || typeof y !== "number") return null;
    out[2 * i] = x;
    out[2 * i + 1] = y;
  }
  return out;
}

const isPairs = (stroke) => stroke.length > 0 &&
  (Array.isArray(stroke[0]) || ArrayBuffer.isView(stroke[0]) || isPointObject(stroke[0]));

// A stroke as the caller may give it: [[x, y], ...] or [{x, y}, ...] (points),
// [a0, a1, ...] or a typed array (angles), or {points} / {angles} where
// points may also be a flat typed array x0, y0, x1, y1, ...
function strokeInput(stroke) {
  if (isNumberArray(stroke)) return { values: stroke, form: ANGLES };
  let record = stroke;
  if (Array.isArray(stroke) || ArrayBuffer.isView(stroke)) {
    record = Array.isArray(stroke) && isPairs(stroke) ? { points: stroke } : { angles: stroke };
  }
  if (isPointObject(record)) {
    const { points, angles } = record;
    if (angles === undefined && points !== undefined) {
      const flat = isNumberArray(points) ? points : Array.isArray(points) ? flatPairs(points) : null;
      if (flat !== null) return { values: flat, form: POINTS };
    } else if (points === undefined && angles !== undefined) {
      const values = isNumberArray(angles) ? angles : Array.isArray(angles) ? numbersOf(angles) : null;
      if (values !== null) return { values, form: ANGLES };
    }
    record = { ...record, points: asPairs(points) };
  }
  return { text: JSON.stringify(record ?? null, jsonValue) };
}

// The options of a call as the module reads them: null or left out is {}.
function optionsText(options) {
  return JSON.stringify(options ?? {}, jsonValue) ?? "null";
}

function bindDecoder(core) {
  const encoder = new TextEncoder();
  const outOfMemory = () => answer(core.outOfMemory());

  // Memory for `bytes` bytes for the length of one call. The module's memory
  // is 32-bit: a request past its reach is refused before it wraps round.
  function withMemory(bytes, call) {
    const ptr = bytes < 2 ** 32 ? core._malloc(Math.max(bytes, 1)) : 0;
    if (ptr === 0) outOfMemory();
    try {
      return call(ptr);
    } finally {
      core._free(ptr);
    }
  }

  // `text` as UTF-8 in the module's memory, converted as TextEncoder does
  // (a lone surrogate becomes U+FFFD): call(ptr, length).
  function withText(text, call) {
    let bytes;
    try {
      bytes = encoder.encode(text);
    } catch (e) {
      if (e instanceof RangeError) outOfMemory();
      throw e;
    }
    return withMemory(bytes.length, (ptr) => {
      core.HEAPU8.set(bytes, ptr);
      return call(ptr, bytes.length);
    });
  }

  // Copies the stroke into the module's memory for the length of one call:
  // call(ptr, count, form), `count` values or bytes of JSON text.
  function withStroke(stroke, call) {
    let input;
    try {
      input = strokeInput(stroke);
    } catch (e) {
      if (e instanceof RangeError) outOfMemory();  // too long to write out as text
      throw e;
    }
    if (input.text !== undefined) return withText(input.text, (ptr, length) => call(ptr, length, JSON_RECORD));
    const { values, form } = input;
    return withMemory(values.length * 8, (ptr) => {
      core.HEAPF64.set(values, ptr / 8);
      return call(ptr, values.length, form);
    });
  }

  // Decoders nobody freed are freed when they are collected, but only once
  // the event loop turns, and the collector does not see the module's
  // memory: many unfreed at once may exhaust it. Say so, once.
  const unfreed = new FinalizationRegistry((native) => {
    inUse -= 1;
    native.delete();
  });
  const PILE_UP = 100;
  let inUse = 0;
  let warned = false;
  function count(change) {
    inUse += change;
    if (inUse >= PILE_UP && !warned) {
      warned = true;
      console.warn(`vantrel: ${inUse} decoders are in use and not freed; free each one with ` +
        "decoder.free(), `using`, or vantrel.withDecoder(), as the garbage collector frees them late");
    }
  }

  class Decoder {
    #native;

    constructor(native) {
      this.#native = native;
      unfreed.register(this, native, this);
      count(+1);
    }

    // `model`: a model file's JSON text, or settings {sigma, advance_root, advance, resample}.
    static fromText(dictionaryText, model) {
      if (typeof dictionaryText !== "string") throw new Error("dictionary: expected the text of a dictionary");
      const modelText = typeof model === "string" ? model : "";
      const settingsText = model === undefined || model === null || typeof model === "string"
        ? "" : JSON.stringify(model, jsonValue) ?? "null";
      let native;
      try {
        native = new core.NativeDecoder();
      } catch {
        outOfMemory();
      }
      let error;
      try {
        error = withText(dictionaryText, (dictionary, dictionaryLength) =>
          withText(modelText, (modelPtr, modelLength) =>
            native.load(dictionary, dictionaryLength, modelPtr, modelLength, settingsText)));
      } catch (e) {
        native.delete();
        throw e;
      }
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

    decode(stroke, options) {
      const native = this.#alive();
      const text = optionsText(options);
      return withStroke(stroke, (ptr, n, form) => answer(native.decode(ptr, n, form, text)));
    }

    // The `top` most probable words (3 unless said; every word for 0) for a
    // stroke still being drawn: [{word, probability, letter}], best first.
    live(strokeSoFar, options) {
      const native = this.#alive();
      const text = optionsText(options);
      return withStroke(strokeSoFar, (ptr, n, form) => answer(native.live(ptr, n, form, text)).guesses);
    }

    renderSvg(stroke, options) {
      const native = this.#alive();
      const text = optionsText(options);
      return withStroke(stroke, (ptr, n, form) => answer(native.render(ptr, n, form, text)).svg);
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
      count(-1);
    }
  }
  // `using decoder = Decoder.fromText(...)` frees it at the end of the block.
  if (typeof Symbol.dispose === "symbol") Decoder.prototype[Symbol.dispose] = Decoder.prototype.free;

  // The decoder for the length of `use(decoder)`, freed when it returns, or
  // when the promise it returns settles.
  function withDecoder(dictionaryText, model, use) {
    if (typeof model === "function" && use === undefined) [model, use] = [undefined, model];
    const decoder = Decoder.fromText(dictionaryText, model);
    let result;
    try {
      result = use(decoder);
    } catch (e) {
      decoder.free();
      throw e;
    }
    if (result !== null && typeof result?.then === "function") {
      return Promise.resolve(result).finally(() => decoder.free());
    }
    decoder.free();
    return result;
  }
  return { Decoder, withDecoder };
}

// Loads the module; `options` go to it (say `locateFile` to find the .wasm elsewhere).
export async function createVantrel(options = {}) {
  const core = await createVantrelCore({ ...(isNode ? await nodeModuleOptions() : {}), ...options });
  const { Decoder, withDecoder } = bindDecoder(core);
  return {
    Decoder,
    withDecoder,
    // Bytes the module's allocator holds: back where it was once every decoder is freed.
    heapBytesInUse: () => core.heapBytesInUse(),
  };
}

export default createVantrel;
