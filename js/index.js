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
// line's checks and words. JSON has no holes, BigInt or Set: they
// become what the reader refuses (null, a string, an object), never a number.
function jsonValue(key, value) {
  if (typeof value === "bigint") return String(value);
  // As TextEncoder converts text: JSON would write a lone surrogate as an escape the reader refuses.
  if (typeof value === "string") return value.replace(/\p{Cs}/gu, "\uFFFD");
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

// What a stroke other than a bare typed array holds; undefined when it is
// not a stroke at all (the module then says what is wrong with it).
function heldKind(stroke) {
  if (isPointObject(stroke)) {
    if (stroke.points !== undefined && stroke.angles === undefined) return "points";
    if (stroke.angles !== undefined && stroke.points === undefined) return "angles";
    return undefined;
  }
  if (Array.isArray(stroke)) return isPairs(stroke) ? "points" : "angles";
  return undefined;
}

// The option `kind` apart from those the module reads: what the stroke
// holds, "points" or "angles".
function withoutKind(options) {
  if (options === null || typeof options !== "object" || !("kind" in options)) return [undefined, options];
  const { kind, ...rest } = options;
  if (kind !== undefined && kind !== null && kind !== "points" && kind !== "angles") {
    throw new Error('kind must be "points" or "angles"');
  }
  return [kind ?? undefined, rest];
}

// A stroke as the caller may give it: [[x, y], ...] or [{x, y}, ...] (points),
// [a0, a1, ...] or a typed array (angles), or {points} / {angles} where
// points may also be a flat typed array x0, y0, x1, y1, ... as the record
// a strokes file holds.
function strokeRecord(stroke) {
  if (!Array.isArray(stroke) && !ArrayBuffer.isView(stroke)) return stroke;
  return Array.isArray(stroke) && isPairs(stroke) ? { points: stroke } : { angles: stroke };
}

// The record's JSON text, for the module's strokes reader.
function strokeJson(record) {
  const pairs = isPointObject(record) ? { ...record, points: asPairs(record.points) } : record;
  return JSON.stringify(pairs ?? null, jsonValue);
}

// The stroke as it is copied in: numbers in memory, or JSON text. A bare
// typed array could be points or angles: `kind` says which, and without it
// it is read as angles, as it always was. Given with another stroke, `kind`
// must agree with what it holds. `checkSize(n, form)` refuses a stroke of n
// values too long to take, before it is copied.
function strokeInput(stroke, kind, checkSize) {
  if (isNumberArray(stroke)) {
    const form = kind === "points" ? POINTS : ANGLES;
    checkSize(stroke.length, form);
    return { values: stroke, form };
  }
  const held = heldKind(stroke);
  if (kind !== undefined && held !== undefined && held !== kind) {
    throw new Error(`stroke: kind is "${kind}", but the stroke holds ${held}`);
  }
  const record = strokeRecord(stroke);
  if (isPointObject(record)) {
    const { points, angles } = record;
    if (angles === undefined && (Array.isArray(points) || isNumberArray(points))) {
      checkSize(isNumberArray(points) ? points.length : 2 * points.length, POINTS);
      const flat = isNumberArray(points) ? points : flatPairs(points);
      if (flat !== null) return { values: flat, form: POINTS };
    } else if (points === undefined && (Array.isArray(angles) || isNumberArray(angles))) {
      checkSize(angles.length, ANGLES);
      const values = isNumberArray(angles) ? angles : numbersOf(angles);
      if (values !== null) return { values, form: ANGLES };
    }
  }
  return { text: strokeJson(record) };
}

// The options of a call as the module reads them: null or left out is {}.
function optionsText(options) {
  return JSON.stringify(options ?? {}, jsonValue) ?? "null";
}

function bindDecoder(core) {
  const encoder = new TextEncoder();
  const outOfMemory = () => answer(core.outOfMemory());
  const checkSize = (count, form) => {
    const error = core.strokeCountError(count, form);
    if (error !== "") answer(error);
  };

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
  function withStroke(stroke, kind, call) {
    let input;
    try {
      input = strokeInput(stroke, kind, checkSize);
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

  // The native object behind each decoder, until it is freed.
  const natives = new WeakMap();
  function adopt(owner, native) {
    natives.set(owner, native);
    unfreed.register(owner, native, owner);
    count(+1);
  }
  function nativeOf(owner) {
    const native = natives.get(owner);
    if (native === undefined) throw new Error("the decoder was freed");
    return native;
  }
  function release(owner) {
    const native = natives.get(owner);
    if (native === undefined) return;
    unfreed.unregister(owner);
    native.delete();
    natives.delete(owner);
    count(-1);
  }

  // A new native object of `Kind`, loaded by `load(native)`, which answers
  // "" or the error's JSON; deleted again when loading fails.
  function loadedNative(Kind, load) {
    let native;
    try {
      native = new Kind();
    } catch {
      outOfMemory();
    }
    let error;
    try {
      error = load(native);
    } catch (e) {
      native.delete();
      throw e;
    }
    if (error !== "") {
      native.delete();
      answer(error);
    }
    return native;
  }

  class Decoder {
    constructor(native) {
      adopt(this, native);
    }

    // `model`: a model file's JSON text, or settings {sigma, advance_root, advance, resample}.
    static fromText(dictionaryText, model) {
      if (typeof dictionaryText !== "string") throw new Error("dictionary: expected the text of a dictionary");
      const modelText = typeof model === "string" ? model : "";
      const settingsText = model === undefined || model === null || typeof model === "string"
        ? "" : JSON.stringify(model, jsonValue) ?? "null";
      return new Decoder(loadedNative(core.NativeDecoder, (native) =>
        withText(dictionaryText, (dictionary, dictionaryLength) =>
          withText(modelText, (modelPtr, modelLength) =>
            native.load(dictionary, dictionaryLength, modelPtr, modelLength, settingsText)))));
    }

    decode(stroke, options) {
      const native = nativeOf(this);
      const [kind, rest] = withoutKind(options);
      const text = optionsText(rest);
      return withStroke(stroke, kind, (ptr, n, form) => answer(native.decode(ptr, n, form, text)));
    }

    // The `top` most probable words (3 unless said; every word for 0) for a
    // stroke still being drawn: [{word, probability, letter}], best first.
    live(strokeSoFar, options) {
      const native = nativeOf(this);
      const [kind, rest] = withoutKind(options);
      const text = optionsText(rest);
      return withStroke(strokeSoFar, kind, (ptr, n, form) => answer(native.live(ptr, n, form, text)).guesses);
    }

    renderSvg(stroke, options) {
      const native = nativeOf(this);
      const [kind, rest] = withoutKind(options);
      const text = optionsText(rest);
      return withStroke(stroke, kind, (ptr, n, form) => answer(native.render(ptr, n, form, text)).svg);
    }

    // {words, checksum, settings: {sigma, advance_root, advance, resample}, version, warning}
    info() {
      return answer(nativeOf(this).info());
    }

    free() {
      release(this);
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
  // A drawing of several strokes as the module reads it: {"strokes": [...]}
  // for strokes of points, {"angles": [...]} for strokes of angles.
  function drawingText(strokes) {
    if (!Array.isArray(strokes)) throw new Error("drawing: expected an array of strokes");
    const first = strokes[0];
    const points = Array.isArray(first) && first.length > 0 && (Array.isArray(first[0]) || isPointObject(first[0]));
    const given = strokes.map((s) => (points ? asPairs(s) : ArrayBuffer.isView(s) ? Array.from(s) : s));
    return JSON.stringify(points ? { strokes: given } : { angles: given }, jsonValue);
  }

  // Decodes drawings of several strokes against a character table, and
  // keeps one drawing that grows a stroke at a time.
  class CharacterDecoder {
    constructor(native) {
      adopt(this, native);
    }

    // `model`: a model file's JSON text, or nothing for the standard model.
    static fromText(tableText, model) {
      if (typeof tableText !== "string") throw new Error("table: expected the text of a character table");
      if (model !== undefined && model !== null && typeof model !== "string")
        throw new Error("model: expected the text of a model file");
      return new CharacterDecoder(loadedNative(core.NativeCharacters, (native) =>
        withText(tableText, (table, tableLength) =>
          withText(model ?? "", (modelPtr, modelLength) => native.load(table, tableLength, modelPtr, modelLength)))));
    }

    // Among the characters of exactly these strokes: {char, probability,
    // words, strokes: [{word, probability, labels}], top: [{char, words, probability}]}.
    decode(strokes, options) {
      const native = nativeOf(this);
      const text = optionsText(options);
      return withText(drawingText(strokes), (ptr, n) => answer(native.decode(ptr, n, text, false)));
    }

    // The same among the characters that start with these strokes.
    candidates(strokes, options) {
      const native = nativeOf(this);
      const text = optionsText(options);
      return withText(drawingText(strokes), (ptr, n) => answer(native.decode(ptr, n, text, true)));
    }

    // The kept drawing: add a stroke (its own decode and one depth of the
    // table's trie), take the last one back, or start again.
    addStroke(stroke) {
      const native = nativeOf(this);
      const error = withText(strokeJson(strokeRecord(stroke)), (ptr, n) => native.addStroke(ptr, n));
      if (error !== "") answer(error);
    }

    undoStroke() {
      nativeOf(this).undoStroke();
    }

    clearStrokes() {
      nativeOf(this).clear();
    }

    get strokeCount() {
      return nativeOf(this).strokes();
    }

    // The kept drawing's candidates, or with {complete: true} the
    // characters of exactly its strokes.
    current(options) {
      return answer(nativeOf(this).current(optionsText(options)));
    }

    // {characters, strokeWords}
    info() {
      return answer(nativeOf(this).info());
    }

    free() {
      release(this);
    }
  }
  if (typeof Symbol.dispose === "symbol") CharacterDecoder.prototype[Symbol.dispose] = CharacterDecoder.prototype.free;

  return { Decoder, withDecoder, CharacterDecoder };
}

// Loads the module; `options` go to it (say `locateFile` to find the .wasm elsewhere).
export async function createVantrel(options = {}) {
  const core = await createVantrelCore({ ...(isNode ? await nodeModuleOptions() : {}), ...options });
  const { Decoder, withDecoder, CharacterDecoder } = bindDecoder(core);
  return {
    Decoder,
    withDecoder,
    CharacterDecoder,
    // Bytes the module's allocator holds: back where it was once every decoder is freed.
    heapBytesInUse: () => core.heapBytesInUse(),
  };
}

export default createVantrel;
