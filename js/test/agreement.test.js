// The WebAssembly build against the native one: the same word, labels and
// ranking on the bundled examples and on generated strokes, probabilities
// within 1e-12 relative (the two C libraries' exp and log may differ in the
// last bit), and the same error messages as the command line.
import { test } from "node:test";
import assert from "node:assert/strict";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { createVantrel } from "../index.js";
import {
  anglesOfText, example, haveNative, jsonLines, makeLabelledStrokes, nativeBuild, pointsOfText,
  randomDictionary, readExample, root, runTool,
} from "./support.js";

const skip = !haveNative && `no native build in ${nativeBuild} (set VANTREL_BUILD)`;
const vantrel = await createVantrel();
const TOP = 5;
const work = mkdtempSync(path.join(tmpdir(), "vantrel-wasm-"));
process.on("exit", () => rmSync(work, { recursive: true, force: true }));

const readFileText = (p) => readFileSync(p, "utf8");
const newTally = () => ({ values: 0, identical: 0, worst: 0 });
const relativeGap = (a, b) => (a === b ? 0 : Math.abs(a - b) / Math.max(Math.abs(a), Math.abs(b)));

// Compares one native result with the package's; counts the probabilities
// that are bit for bit the same.
function compare(native, ours, where, tally) {
  assert.equal(ours.word, native.word, `${where}: word`);
  assert.equal(ours.labels, native.labels, `${where}: labels`);
  const pairs = [[native.probability, ours.probability]];
  assert.deepEqual(ours.top.map((w) => w.word), native.top.map((w) => w.word), `${where}: ranking`);
  native.top.forEach((w, i) => pairs.push([w.probability, ours.top[i].probability]));
  for (const [a, b] of pairs) {
    assert.ok(relativeGap(a, b) <= 1e-12, `${where}: probability ${b} against native ${a}`);
    tally.values += 1;
    if (Object.is(a, b)) tally.identical += 1;
    tally.worst = Math.max(tally.worst, relativeGap(a, b));
  }
}

// Decodes every line of a JSON Lines file both ways, with the model file
// when one is given.
function compareBatch(dictionaryPath, strokesPath, tally, modelPath = null) {
  const model = modelPath === null ? [] : ["--model", modelPath];
  const run = runTool(["batch", dictionaryPath, strokesPath, "--top", String(TOP), "-j", "1", ...model]);
  assert.equal(run.status, 0, run.stderr);
  const natives = jsonLines(run.stdout);
  const records = jsonLines(readFileText(strokesPath));
  assert.equal(natives.length, records.length);
  const decoder = vantrel.Decoder.fromText(readFileText(dictionaryPath),
    modelPath === null ? undefined : readFileText(modelPath));
  records.forEach((record, i) => {
    const stroke = record.points ? { points: record.points } : { angles: record.angles };
    compare(natives[i], decoder.decode(stroke, { top: TOP, positionWeights: false }),
      `${path.basename(strokesPath)}:${i + 1}`, tally);
  });
  decoder.free();
  return records.length;
}

const summary = (t, tally, strokes) =>
  t.diagnostic(`${strokes} strokes, ${tally.identical} of ${tally.values} probabilities bit-identical, ` +
    `largest relative gap ${tally.worst.toExponential(2)}`);

test("agrees with vantrel-tool on the bundled examples", { skip }, (t) => {
  const tally = newTally();
  let strokes = 0;
  for (const file of ["strokes.jsonl", "labelled.jsonl", "fit_strokes.jsonl"])
    strokes += compareBatch(example("pen_dict.txt"), example(file), tally);
  const single = [
    ["dict.txt", "data.txt", anglesOfText(readExample("data.txt"))],
    ["pen_dict.txt", "pen_ru.txt", pointsOfText(readExample("pen_ru.txt"))],
  ];
  for (const [dictionary, strokeFile, stroke] of single) {
    const run = runTool(["decode", example(dictionary), example(strokeFile), "--top", String(TOP), "--format", "json"]);
    assert.equal(run.status, 0, run.stderr);
    const decoder = vantrel.Decoder.fromText(readExample(dictionary));
    compare(JSON.parse(run.stdout), decoder.decode(stroke, { top: TOP }), strokeFile, tally);
    decoder.free();
    strokes += 1;
  }
  summary(t, tally, strokes);
});

test("agrees with vantrel-tool on 1,000 generated strokes of each kind", { skip }, (t) => {
  const dictionary = path.join(work, "generated_dict.txt");
  writeFileSync(dictionary, randomDictionary(300, 20261222));
  for (const [kind, flags] of [["points", ["--points", "--seed", "11"]], ["angles", ["--seed", "12"]]]) {
    const strokes = path.join(work, `generated_${kind}.jsonl`);
    writeFileSync(strokes, makeLabelledStrokes([dictionary, "-n", "1000", "--sigma", "0.4", ...flags]));
    const tally = newTally();
    const count = compareBatch(dictionary, strokes, tally);
    assert.equal(count, 1000);
    summary(t, tally, `${count} ${kind}`);
  }
});

test("agrees with vantrel-tool with a learned model, word-start states and all", { skip }, (t) => {
  const data = (name) => path.join(root, "tests", "tool_testdata", name);
  const model = path.join(work, "learned.json");
  const run = runTool(["train", data("real_strokes_dict.txt"), data("real_strokes_sample.jsonl"), "--substates", "2",
    "--turn", "--chord", "--word-start", "--iterations", "10", "--folds", "2", "-o", model]);
  assert.equal(run.status, 0, run.stderr);
  assert.ok(readFileText(model).includes('"word_starts"'));
  const tally = newTally();
  const strokes = compareBatch(data("real_strokes_dict.txt"), data("real_strokes_sample.jsonl"), tally, model);
  summary(t, tally, strokes);
});

test("refuses bad input with the command line's words", { skip }, () => {
  const goodDictionary = readExample("pen_dict.txt");
  const goodModel = JSON.stringify({
    vantrel_model: 1,
    settings: { sigma: 0.5, advance_root: 0.5, advance: 0.1, resample: 32 },
    dictionary: { words: 10, checksum: "fnv1a64:ee2b076cce339dfb" },
  });
  const cases = [
    // dictionary text, model text (or null), stroke record
    ["", null, { angles: [0.1] }],
    ["-1\n", null, { angles: [0.1] }],
    ["2\nR 1\n", null, { angles: [0.1] }],
    ["2\nR 1\nRU x\n", null, { angles: [0.1] }],
    ["2\nR 1\nR^ 2\n", null, { angles: [0.1] }],
    ["1\nRX 1\n", null, { angles: [0.1] }],
    ["0\n", null, { angles: [0.1] }],
    ["2\nR 0\nU 1\n", null, { angles: [0.1] }],
    ["3\nR 1\nU 1\nR -1\n", null, { angles: [0.1] }],
    ["2\nR 1\n", "{", { angles: [0.1] }],
    [goodDictionary, "{", { angles: [0.1] }],
    [goodDictionary, '{"vantrel_model": 2}', { angles: [0.1] }],
    [goodDictionary, goodModel.replace('"sigma":0.5', '"sigma":-1'), { angles: [0.1] }],
    [goodDictionary, goodModel.replace('"resample":32', '"resample":1'), { angles: [0.1] }],
    [goodDictionary, null, { points: [[0, 0]] }],
    [goodDictionary, null, { points: [[1, 2], [1, 2], [1, 2]] }],
    [goodDictionary, null, { points: [[0, 0], [1e10, 0]] }],
    [goodDictionary, null, { angles: [] }],
  ];
  for (const [dictionary, model, stroke] of cases) {
    const dir = mkdtempSync(path.join(work, "case-"));
    writeFileSync(path.join(dir, "dictionary"), dictionary);
    writeFileSync(path.join(dir, "stroke"), JSON.stringify(stroke));
    const args = ["decode", "dictionary", "stroke"];
    if (model !== null) {
      writeFileSync(path.join(dir, "model"), model);
      args.push("--model", "model");
    }
    const run = runTool(args, { cwd: dir });
    assert.notEqual(run.status, 0, `${JSON.stringify(dictionary)}: the command line refuses it`);
    const expected = run.stderr.replace(/^vantrel-tool: /, "").trimEnd();
    assert.throws(() => {
      const decoder = vantrel.Decoder.fromText(dictionary, model ?? undefined);
      try { decoder.decode(stroke); } finally { decoder.free(); }
    }, { message: expected }, `${JSON.stringify(dictionary)} ${model} ${JSON.stringify(stroke)}`);
  }
});

// Values JavaScript has and JSON lacks (holes, BigInt, a Set, strings of
// digits) are refused as the command line refuses the JSON they stand for,
// never read as numbers; text is converted as TextEncoder converts it.
test("refuses loose strokes and ill-formed text as the command line refuses their JSON", { skip }, () => {
  const dictionary = readExample("pen_dict.txt");
  const cases = [
    // the stroke given to the package, the stroke file the command line reads
    [{ angles: "12" }, '{"angles": "12"}'],
    [{ angles: ["1", "2"] }, '{"angles": ["1", "2"]}'],
    [["1", "2"], '{"angles": ["1", "2"]}'],
    [[true, null], '{"angles": [true, null]}'],
    [{ angles: new Set([1, 2]) }, '{"angles": {}}'],
    [new Set([1, 2]), "{}"],
    [[[0, 0], , [10, 10]], '{"points": [[0, 0], null, [10, 10]]}'],  // eslint-disable-line no-sparse-arrays
    [{ points: [[0, 0], , [10, 10]] }, '{"points": [[0, 0], null, [10, 10]]}'],  // eslint-disable-line no-sparse-arrays
    [[{ x: 0, y: 0 }, { x: "1", y: 2 }], '{"points": [[0, 0], ["1", 2]]}'],
    [new BigInt64Array([1n, 2n]), '{"angles": ["1", "2"]}'],
    [{ points: new BigUint64Array([0n, 0n, 1n, 1n]) }, '{"points": ["0", "0", "1", "1"]}'],
  ];
  const dir = mkdtempSync(path.join(work, "loose-"));
  writeFileSync(path.join(dir, "dictionary"), dictionary);
  const decoder = vantrel.Decoder.fromText(dictionary);
  for (const [stroke, file] of cases) {
    writeFileSync(path.join(dir, "stroke"), file);
    const run = runTool(["decode", "dictionary", "stroke"], { cwd: dir });
    assert.notEqual(run.status, 0, `${file}: the command line refuses it`);
    assert.throws(() => decoder.decode(stroke), { message: run.stderr.replace(/^vantrel-tool: /, "").trimEnd() }, file);
  }
  decoder.free();

  // A lone surrogate is U+FFFD, as a file written from the same string holds.
  for (const [dictionaryText, model] of [["2\nR 1\nU\uD800 1\n", null], ["2\nR 1\nU\uDC00R 1\n", null],
    [dictionary, '{"vantrel_model": 1, "settings": {"sigma": "\uD800x"}}']]) {
    writeFileSync(path.join(dir, "dictionary"), dictionaryText);
    const args = ["decode", "dictionary", "stroke"];
    if (model !== null) {
      writeFileSync(path.join(dir, "model"), model);
      args.push("--model", "model");
    }
    writeFileSync(path.join(dir, "stroke"), '{"angles": [0.1]}');
    const run = runTool(args, { cwd: dir });
    assert.notEqual(run.status, 0);
    assert.throws(() => vantrel.Decoder.fromText(dictionaryText, model ?? undefined),
      { message: run.stderr.replace(/^vantrel-tool: /, "").trimEnd() }, JSON.stringify(dictionaryText));
  }
});
