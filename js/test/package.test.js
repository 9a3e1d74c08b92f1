// The package on its own: loading, the stroke forms it takes, options,
// errors, and memory coming back.
import { test } from "node:test";
import assert from "node:assert/strict";
import { createVantrel } from "../index.js";
import { anglesOfText, pointsOfText, randomDictionary, readExample } from "./support.js";

const vantrel = await createVantrel();
const penDictionary = readExample("pen_dict.txt");
const penRu = pointsOfText(readExample("pen_ru.txt"));

test("decodes the bundled examples", () => {
  const cases = [
    // dictionary, stroke, options, word, labels (a prefix of them when long)
    ["dict.txt", anglesOfText(readExample("data.txt")), {}, "^RU$", "^RRUU$"],
    ["pen_dict.txt", penRu, { top: 3 }, "^RU$", "^RRRRRRRRRRRRRRRRRRRRRRRRRRUUUUUUUUUUUUUUUUUUU$"],
  ];
  for (const [dictionary, stroke, options, word, labels] of cases) {
    const decoder = vantrel.Decoder.fromText(readExample(dictionary));
    const result = decoder.decode(stroke, options);
    assert.equal(result.word, word, dictionary);
    assert.equal(result.labels, labels, dictionary);
    assert.ok(result.probability > 0.9 && result.probability <= 1, dictionary);
    assert.equal(result.positionWeights.length, labels.length, "one row of weights per sample");
    assert.ok(result.positionWeights.every((row) => row.length === word.length));
    decoder.free();
  }
});

test("a dictionary large enough for the native build's second thread loads", { timeout: 60000 }, () => {
  // Natively the suffix trie of such a list is built on a thread of its own;
  // here there is none to be had, and the build must not wait for one.
  const decoder = vantrel.Decoder.fromText(randomDictionary(5000, 7));
  assert.equal(decoder.info().words.length, 5000);
  assert.match(decoder.decode(penRu).word, /^\^[R9U7L1D3]+\$$/);
  decoder.free();
});

test("every form of a stroke decodes alike", () => {
  const decoder = vantrel.Decoder.fromText(penDictionary);
  const flat = Float64Array.from(penRu.flat());
  const yDown = penRu.map(([x, y]) => [x, -y]);
  const expected = decoder.decode(penRu, { top: 3 });
  const forms = [
    ["objects", penRu.map(([x, y]) => ({ x, y })), {}],
    ["typed pairs", penRu.map((p) => Float64Array.from(p)), {}],
    ["flat typed points", { points: flat }, {}],
    ["points record", { points: penRu }, {}],
    ["screen coordinates", yDown, { yDown: true }],
  ];
  for (const [name, stroke, options] of forms)
    assert.deepEqual(decoder.decode(stroke, { top: 3, ...options }), expected, name);

  const angles = anglesOfText(readExample("data.txt"));
  const byArray = decoder.decode(angles);
  assert.deepEqual(decoder.decode(Float64Array.from(angles)), byArray, "typed angles, read as angles by default");
  assert.deepEqual(decoder.decode(Float64Array.from(angles), { kind: "angles" }), byArray, "typed angles said so");
  assert.deepEqual(decoder.decode({ angles }), byArray, "angles record");
  // A flat typed array said to be points is points, for every call.
  assert.deepEqual(decoder.decode(flat, { top: 3, kind: "points" }), expected, "flat typed points said so");
  assert.deepEqual(decoder.live(flat, { kind: "points" }), decoder.live(penRu));
  assert.equal(decoder.renderSvg(flat, { kind: "points" }), decoder.renderSvg(penRu));
  decoder.free();
});

test("a kind that disagrees with the stroke is refused", () => {
  const decoder = vantrel.Decoder.fromText(penDictionary);
  const cases = [
    [penRu, "angles", /stroke: kind is "angles", but the stroke holds points$/],
    [[0.1, 0.2, 0.3], "points", /stroke: kind is "points", but the stroke holds angles$/],
    [{ angles: [0.1, 0.2] }, "points", /stroke: kind is "points", but the stroke holds angles$/],
    [Float64Array.of(0, 0, 1), "points", /stroke: a flat points array needs an even length$/],
    [Float64Array.of(0, 0, 1, 1), "pairs", /kind must be "points" or "angles"$/],
  ];
  for (const [stroke, kind, message] of cases) assert.throws(() => decoder.decode(stroke, { kind }), message, kind);
  decoder.free();
});

test("options: top, resample, reject, model settings", () => {
  const decoder = vantrel.Decoder.fromText(penDictionary);
  const ranked = decoder.decode(penRu, { top: 20, positionWeights: false });
  assert.equal(ranked.top.length, 10, "no more words than the dictionary has");
  assert.equal(ranked.top[0].word, ranked.word);
  assert.ok(ranked.top.every((w, i) => i === 0 || ranked.top[i - 1].probability >= w.probability));
  assert.equal(ranked.positionWeights, undefined);
  assert.equal(decoder.decode(penRu).top, undefined, "no ranking unless asked");

  assert.equal(decoder.decode(penRu, { resample: 16 }).labels.length, 15, "one label per angle");
  assert.equal(decoder.decode(penRu, { reject: 0.5 }).rejected, false);
  assert.equal(decoder.decode(penRu, { reject: 1 }).rejected, true);

  const model = JSON.stringify({
    vantrel_model: 1,
    settings: { sigma: 0.5, advance_root: 0.6, advance: 0.2, resample: 24 },
    dictionary: { words: 10, checksum: decoder.info().checksum },
  });
  const cases = [
    // model, settings and resample the decoder reports, warning
    [undefined, { sigma: 1, advance_root: 0.5, advance: 0.1, resample: 48 }, null],
    [{ sigma: 0.7, resample: 32 }, { sigma: 0.7, advance_root: 0.5, advance: 0.1, resample: 32 }, null],
    [model, { sigma: 0.5, advance_root: 0.6, advance: 0.2, resample: 24 }, null],
    [model.replace(/fnv1a64:[0-9a-f]+/, "fnv1a64:0000000000000000"),
      { sigma: 0.5, advance_root: 0.6, advance: 0.2, resample: 24 },
      "warning: model was fitted on another dictionary than dictionary"],
  ];
  for (const [given, settings, warning] of cases) {
    const d = vantrel.Decoder.fromText(penDictionary, given);
    const info = d.info();
    assert.deepEqual(info.settings, settings, JSON.stringify(given));
    assert.equal(info.warning, warning);
    assert.equal(d.decode(penRu).labels.length, settings.resample - 1);
    d.free();
  }
  assert.deepEqual(decoder.info().words.slice(0, 4), ["^R$", "^U$", "^RU$", "^UL$"]);
  assert.match(decoder.info().version, /^\d+\.\d+/);
  decoder.free();
});

test("live guesses while the stroke is drawn", () => {
  const decoder = vantrel.Decoder.fromText(penDictionary);
  const rightOnly = penRu.slice(0, 8);  // the stroke so far has only gone right
  const every = decoder.live(rightOnly, { top: 0 });
  assert.equal(every.length, 10);
  const sum = every.reduce((total, g) => total + g.probability, 0);
  assert.ok(Math.abs(sum - 1) < 1e-12, `the guesses sum to ${sum}`);
  const leading = decoder.live(rightOnly);
  assert.equal(leading.length, 3, "three guesses unless asked");
  assert.ok(leading.every((g) => g.word.startsWith("^R") && g.letter === 1), JSON.stringify(leading));
  assert.ok(leading.every((g, i) => i === 0 || leading[i - 1].probability >= g.probability));

  const finished = decoder.live(penRu, { top: 1 });
  assert.equal(finished[0].word, decoder.decode(penRu).word, "a finished stroke leads with the decoded word");
  assert.deepEqual(decoder.live({ points: Float64Array.from(rightOnly.flat()) }), leading);
  assert.deepEqual(decoder.live(rightOnly.map(([x, y]) => [x, -y]), { yDown: true }), leading);
  assert.throws(() => decoder.live([[0, 0]]), { message: "stroke: a stroke needs at least two points, found 1" });
  assert.throws(() => decoder.live([[1, 1], [1, 1]]), { message: /^stroke: the stroke has no length/ });
  decoder.free();
});

test("renders the decoded stroke as SVG", () => {
  const decoder = vantrel.Decoder.fromText(penDictionary);
  const svg = decoder.renderSvg(penRu);
  assert.match(svg, /^<\?xml[^]*<svg[^]*<\/svg>\s*$/);
  assert.equal(decoder.renderSvg(penRu.map(([x, y]) => [x, -y]), { yDown: true }), svg);
  assert.throws(() => decoder.renderSvg([[0, 0], [0, 0]]), { message: /no length/ });
  decoder.free();
});

test("bad input throws an Error that says what and where", () => {
  const decoder = vantrel.Decoder.fromText(penDictionary);
  const cases = [
    // what is done, the message
    [() => vantrel.Decoder.fromText(""), /^dictionary: the word count cannot be read$/],
    [() => vantrel.Decoder.fromText("2\nR 1\nX 2\n"), /^dictionary: entry 2 of 2: the word "X"/],
    [() => vantrel.Decoder.fromText(42), /^dictionary: expected the text/],
    [() => vantrel.Decoder.fromText(penDictionary, "{"), /^model: not a model file: /],
    [() => vantrel.Decoder.fromText(penDictionary, { sigma: 0 }), /^sigma must lie in \(0, 100\]$/],
    [() => vantrel.Decoder.fromText(penDictionary, { sigma: "1" }), /^sigma must be a number$/],
    [() => vantrel.Decoder.fromText(penDictionary, { resample: 1 }), /^resample must be a whole number from 2/],
    [() => vantrel.Decoder.fromText(penDictionary, { speed: 1 }), /^unknown setting "speed"$/],
    [() => decoder.decode([[0, 0]]), /^stroke: a stroke needs at least two points, found 1$/],
    // NaN and infinities are numbers: "not finite", as Python and the text formats say.
    [() => decoder.decode([[0, 0], [1, NaN]]), /^stroke: point 2 of 2 is not finite$/],
    [() => decoder.decode([[0, 0], [2e9, 0]]), /^stroke: point 2 of 2 lies beyond \+-1e9$/],
    [() => decoder.decode([[0, 0], [1]]), /^stroke: point 2 of 2 must be a pair \[x, y\]$/],
    [() => decoder.decode([[3, 3], [3, 3]]), /^stroke: the stroke has no length/],
    [() => decoder.decode([]), /^stroke: the stroke has no angles$/],
    [() => decoder.decode([0.1, Infinity]), /^stroke: angle 2 of 2 is not finite$/],
    [() => decoder.decode({ angles: new Float32Array([0.1, NaN]) }), /^stroke: angle 2 of 2 is not finite$/],
    [() => decoder.decode({ points: [], angles: [] }), /^stroke: expected exactly one of/],
    [() => decoder.decode(penRu, { top: 1.5 }), /^top must be a whole number from 0 to 1000000, got 1.5$/],
    [() => decoder.decode(penRu, { top: -1 }), /^top must be a whole number from 0 to 1000000, got -1$/],
    [() => decoder.live(penRu, { top: "3" }), /^top must be a whole number from 0 to 1000000, got "3"$/],
    [() => decoder.decode(penRu, { resample: "48" }), /^stroke: resample must be a whole number from 2 to 10000, got "48"$/],
    [() => decoder.decode(penRu, { resample: 1e12 }), /^stroke: resample must be a whole number from 2 to 10000, got 1e\+12$/],
    [() => decoder.decode(penRu, { resample: 1 }), /^stroke: resample must be a whole number from 2/],
    [() => decoder.decode(penRu, { reject: 2 }), /^reject must be a number from 0 to 1, got 2$/],
    // Options of the wrong type or name are refused, not coerced or ignored.
    [() => decoder.decode(penRu, { reject: "0.5" }), /^reject must be a number from 0 to 1, got "0.5"$/],
    [() => decoder.decode(penRu, { reject: true }), /^reject must be a number from 0 to 1, got true$/],
    [() => decoder.decode(penRu, { yDown: "yes" }), /^yDown must be true or false, got "yes"$/],
    [() => decoder.decode(penRu, { top: "\uD800" }), /^top must be a whole number from 0 to 1000000, got "\uFFFD"$/],
    [() => decoder.decode(penRu, { top: 2000000 }), /^top must be a whole number from 0 to 1000000, got 2000000$/],
    [() => decoder.live(penRu, { top: -1 }), /^top must be a whole number from 0 to 1000000, got -1$/],
    [() => decoder.decode(penRu, { speed: 1 }), /^unknown option "speed"$/],
    [() => decoder.live(penRu, { positionWeights: false }), /^unknown option "positionWeights"$/],
    [() => decoder.renderSvg(penRu, { top: 3 }), /^unknown option "top"$/],
    [() => decoder.decode(penRu, 5), /^the options must be an object$/],
    [() => decoder.decode(penRu, [1]), /^the options must be an object$/],
    [() => vantrel.Decoder.fromText(penDictionary, 5), /^model: expected the text of a model file or an object of settings$/],
    [() => vantrel.Decoder.fromText(penDictionary, true), /^model: expected the text of a model file or an object of settings$/],
    [() => decoder.decode({ points: new Float64Array(3) }), /^stroke: a flat points array needs an even length$/],
  ];
  for (const [call, message] of cases) assert.throws(call, (e) => e instanceof Error && message.test(e.message), String(message));
  // The decoder still works after every refusal; options left out or null are the defaults.
  assert.equal(decoder.decode(penRu).word, "^RU$");
  assert.deepEqual(decoder.decode(penRu, null), decoder.decode(penRu, {}));
  assert.deepEqual(decoder.live(penRu, { top: null }), decoder.live(penRu));
  decoder.free();
  assert.throws(() => decoder.decode(penRu), { message: "the decoder was freed" });
  decoder.free();  // a second free does nothing
});

test("memory comes back: freed decoders, refused input, every call", () => {
  const before = vantrel.heapBytesInUse();
  for (let i = 0; i < 20; ++i) {
    const decoder = vantrel.Decoder.fromText(penDictionary);
    decoder.decode(penRu, { top: 5 });
    decoder.renderSvg(penRu);
    decoder.live(penRu.slice(0, 5), { top: 0 });
    decoder.info();
    assert.throws(() => decoder.decode([[1, 1], [1, 1]]));
    assert.throws(() => vantrel.Decoder.fromText("3\nR 1\n"));
    decoder.free();
  }
  assert.equal(vantrel.heapBytesInUse(), before);
});

test("a decoder nobody freed is freed when collected", { skip: !globalThis.gc && "needs --expose-gc" }, async () => {
  const before = vantrel.heapBytesInUse();
  (() => {
    for (let i = 0; i < 10; ++i) vantrel.Decoder.fromText(penDictionary).decode(penRu);
  })();
  assert.ok(vantrel.heapBytesInUse() > before);
  for (let round = 0; round < 50 && vantrel.heapBytesInUse() !== before; ++round) {
    globalThis.gc();
    await new Promise((resolve) => setTimeout(resolve, 10));
  }
  assert.equal(vantrel.heapBytesInUse(), before);
});

// The module's memory is 32-bit and cannot grow past its limit: a stroke
// that does not fit is refused before anything is written, and every
// decoder goes on working.
test("a stroke too large for memory is refused and nothing breaks", () => {
  const decoder = vantrel.Decoder.fromText(penDictionary);
  const other = vantrel.Decoder.fromText(penDictionary);
  const before = vantrel.heapBytesInUse();
  // Zero-filled, so never touched: 2 GiB the allocator cannot find, then
  // 4 GiB past the address space that would wrap to 0 bytes, then an array
  // of holes: each refused by its size before any memory is asked for.
  const most = 10000000;  // the most points a stroke may have, as the module's message says
  for (const [huge, message] of [
    [new Float64Array(2 ** 28), `stroke: the stroke has ${2 ** 28} angles, more than ${most}`],
    [{ points: new Float64Array(2 ** 29 + 2) }, `stroke: the stroke has ${2 ** 28 + 1} points, more than ${most}`],
    [{ angles: new Array(2 ** 29) }, `stroke: the stroke has ${2 ** 29} angles, more than ${most}`],
  ]) {
    assert.throws(() => decoder.decode(huge), { message });
    assert.throws(() => other.live(huge), { message });
  }
  assert.equal(vantrel.heapBytesInUse(), before);
  assert.equal(decoder.decode(penRu).word, "^RU$");
  assert.equal(other.decode(penRu).word, "^RU$");
  vantrel.Decoder.fromText(penDictionary).free();
  decoder.free();
  other.free();
});

test("a decoder's lifetime: dispose, a scope that frees it, a warning when many pile up", async () => {
  const own = await createVantrel();  // its own count of decoders in use
  const before = own.heapBytesInUse();
  const decoder = own.Decoder.fromText(penDictionary);
  decoder[Symbol.dispose]();  // what `using` calls at the end of its block
  assert.throws(() => decoder.decode(penRu), { message: "the decoder was freed" });

  assert.equal(own.withDecoder(penDictionary, (d) => d.decode(penRu).word), "^RU$");
  assert.equal(own.withDecoder(penDictionary, { sigma: 0.5 }, (d) => d.info().settings.sigma), 0.5);
  let kept;
  assert.equal(await own.withDecoder(penDictionary, async (d) => {
    kept = d;
    await new Promise((resolve) => setTimeout(resolve, 1));
    return d.live(penRu, { top: 1 })[0].word;
  }), "^RU$");
  assert.throws(() => kept.info(), { message: "the decoder was freed" });
  assert.throws(() => own.withDecoder(penDictionary, (d) => { kept = d; throw new Error("used wrongly"); }),
    { message: "used wrongly" });
  assert.throws(() => kept.info(), { message: "the decoder was freed" });
  await assert.rejects(own.withDecoder(penDictionary, async (d) => { kept = d; throw new Error("later"); }),
    { message: "later" });
  assert.throws(() => kept.info(), { message: "the decoder was freed" });
  assert.equal(own.heapBytesInUse(), before);

  const warnings = [];
  const warn = console.warn;
  console.warn = (message) => warnings.push(message);
  const piled = [];
  try {
    for (let i = 0; i < 250; ++i) piled.push(own.Decoder.fromText("1\nR 1\n"));
  } finally {
    console.warn = warn;
    for (const d of piled) d.free();
  }
  assert.equal(warnings.length, 1);
  assert.match(warnings[0], /^vantrel: 100 decoders are in use and not freed; free each one with decoder.free\(\)/);
  assert.equal(own.heapBytesInUse(), before);
});
