// The package's character decoder: a drawing as the command line decodes it
// (same characters, words and labels, probabilities within 1e-12), the kept
// drawing stroke by stroke as a whole decode, and the command line's
// messages for what it refuses.
import { test } from "node:test";
import assert from "node:assert/strict";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { createVantrel } from "../index.js";
import { haveNative, nativeBuild, runTool } from "./support.js";

const skip = !haveNative && `no native build in ${nativeBuild} (set VANTREL_BUILD)`;
const vantrel = await createVantrel();
const TABLE = "一\tR\n十\tR D\n丁\tR D7\n七\tR DRU\n八\t1 3\n口\tD R 1\n";
const RIGHT = [[0, 50], [100, 50]];
const DOWN = [[50, 100], [50, 0]];
const HOOK = [[50, 100], [50, 10], [30, 25]];
const work = mkdtempSync(path.join(tmpdir(), "vantrel-wasm-characters-"));
process.on("exit", () => rmSync(work, { recursive: true, force: true }));

function close(ours, native, where) {
  assert.equal(ours.char, native.char, `${where}: char`);
  assert.deepEqual(ours.words, native.words, where);
  assert.deepEqual(ours.strokes.map((s) => [s.word, s.labels]), native.strokes.map((s) => [s.word, s.labels]), where);
  assert.deepEqual(ours.top.map((c) => c.char), native.top.map((c) => c.char), `${where}: ranking`);
  ours.top.forEach((c, i) => {
    const a = native.top[i].probability;
    assert.ok(Math.abs(c.probability - a) <= 1e-12 * Math.max(Math.abs(a), Math.abs(c.probability)), where);
  });
}

test("a drawing decodes as the command line decodes it", { skip }, () => {
  const table = path.join(work, "table.txt");
  writeFileSync(table, TABLE);
  const decoder = vantrel.CharacterDecoder.fromText(TABLE);
  for (const [n, strokes] of [[RIGHT, HOOK], [DOWN, RIGHT, [[100, 50], [0, 0]]], [RIGHT, DOWN]].entries()) {
    const drawing = path.join(work, `drawing-${n}.json`);
    writeFileSync(drawing, JSON.stringify({ strokes }));
    const native = JSON.parse(runTool(["decode", "--characters", table, drawing, "--top", "6", "--format", "json"]).stdout);
    close(decoder.decode(strokes, { top: 6 }), native, `drawing ${n}`);
  }
  decoder.free();
});

test("the kept drawing, stroke by stroke, is a whole decode of the same strokes", () => {
  const decoder = vantrel.CharacterDecoder.fromText(TABLE);
  assert.deepEqual(decoder.info().characters, 6);
  const drawn = [DOWN, RIGHT, [[100, 50], [0, 0]]];
  for (const [i, stroke] of drawn.entries()) {
    decoder.addStroke(stroke);
    assert.equal(decoder.strokeCount, i + 1);
    assert.deepEqual(decoder.current({ top: 6 }), decoder.candidates(drawn.slice(0, i + 1), { top: 6 }));
  }
  assert.deepEqual(decoder.current({ top: 6, complete: true }), decoder.decode(drawn, { top: 6 }));
  assert.equal(decoder.current({ top: 1, complete: true }).char, "口");
  decoder.undoStroke();
  assert.deepEqual(decoder.current({ top: 6 }), decoder.candidates(drawn.slice(0, 2), { top: 6 }));
  decoder.clearStrokes();
  assert.equal(decoder.strokeCount, 0);
  // Angles work as well as points; another stroke count fits nothing.
  const none = decoder.decode([[0, 0, 0], [0, 0, 0], [0, 0, 0], [0, 0, 0]]);
  assert.equal(none.fits, false);
  assert.equal(none.char, null);
  decoder.free();
  assert.throws(() => decoder.decode([RIGHT]), /the decoder was freed/);
});

test("bad tables, drawings and options are refused with the command line's messages", () => {
  assert.throws(() => vantrel.CharacterDecoder.fromText("A\tR\nB\tRx\n"), {
    message: /^table:2: stroke 1: the word "Rx" holds "x"/,
  });
  assert.throws(() => vantrel.CharacterDecoder.fromText(5), /table: expected the text/);
  const decoder = vantrel.CharacterDecoder.fromText(TABLE);
  const cases = [
    [() => decoder.decode([]), /^drawing: "angles" holds no strokes/],
    [() => decoder.decode([RIGHT, []]), /^drawing: stroke 2: /],
    [() => decoder.decode([RIGHT, [[3, 3], [3, 3]]]), /^drawing: stroke 2: the stroke has no length/],
    [() => decoder.decode([RIGHT], { top: -1 }), /top must be a whole number/],
    [() => decoder.decode([RIGHT], { topp: 1 }), /unknown option "topp"/],
    [() => decoder.decode("RIGHT"), /expected an array of strokes/],
    [() => decoder.addStroke([[1, 1], [1, 1]]), /^stroke 1: the stroke has no length/],
  ];
  for (const [call, message] of cases) assert.throws(call, { message });
  assert.equal(decoder.strokeCount, 0);
  decoder.free();
});
