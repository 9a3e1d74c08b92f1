// The drawing page in a real browser, against `vantrel-tool serve` on the
// bundled pen dictionary: strokes drawn with the mouse get live guesses
// while they are drawn, and on pen-up the word and probability that
// `vantrel-tool decode` gives for the same points, and the picture.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { writeFileSync, mkdtempSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { root, build, startServe, stopServe, launchBrowser, closeBrowser, decodeWithTool } from "./serve_harness.js";

const dictionary = path.join(root, "examples/pen_dict.txt");
const scratch = mkdtempSync(path.join(tmpdir(), "vantrel-page-"));
let server;
let chromium;

before(async () => {
  server = await startServe(dictionary);
  chromium = await launchBrowser();
});

after(async () => {
  if (chromium) await closeBrowser(chromium);
  if (server) assert.equal(await stopServe(server), 0, "serve stops with status 0 on SIGTERM");
});

async function openPage(viewport, url = server.url) {
  const page = await chromium.browser.newPage();
  await page.setViewport(viewport);
  const failures = [];
  page.on("pageerror", (e) => failures.push(e.message));
  page.on("requestfailed", (r) => failures.push(`${r.url()}: ${r.failure()?.errorText}`));
  // The service's Content-Security-Policy must let the page do all it does.
  page.on("console", (m) => {
    if (m.text().includes("Content Security Policy")) failures.push(m.text());
  });
  await page.goto(url);
  await page.waitForSelector("body[data-state=ready]");
  return { page, failures };
}

// Corners of a word's stroke on the pad, from (x, y), `size` pixels a letter.
function corners(word, x, y, size) {
  const step = { R: [1, 0], U: [0, -1], L: [-1, 0], D: [0, 1], 3: [Math.SQRT1_2, Math.SQRT1_2] };
  const out = [[x, y]];
  for (const c of word) {
    const [dx, dy] = step[c];
    const [px, py] = out[out.length - 1];
    out.push([px + dx * size, py + dy * size]);
  }
  return out;
}

// Draws with the mouse through `points`, a few pixels a move and a pause
// now and then, so that the live guesses have time to come; returns what
// #live showed while the button was still down.
async function drawStroke(page, points) {
  const pad = await page.$("#pad");
  const box = await pad.boundingBox();
  const at = ([x, y]) => [box.x + x, box.y + y];
  await page.mouse.move(...at(points[0]));
  await page.mouse.down();
  const seen = [];
  for (let i = 1; i < points.length; ++i) {
    const [a, b] = [points[i - 1], points[i]];
    for (let k = 1; k <= 20; ++k) {
      await page.mouse.move(...at([a[0] + ((b[0] - a[0]) * k) / 20, a[1] + ((b[1] - a[1]) * k) / 20]));
      await new Promise((r) => setTimeout(r, 12));
    }
    await page.waitForFunction(() => document.querySelectorAll("#live li").length > 0, { timeout: 5000 });
    seen.push(await page.$$eval("#live li", (items) => items.map((li) => li.textContent)));
  }
  await page.mouse.up();
  return seen;
}

test("three strokes drawn with the mouse decode as the command line decodes them", async () => {
  const { page, failures } = await openPage({ width: 1100, height: 1000 });
  const decodeBodies = [];
  page.on("request", (r) => {
    if (r.url().endsWith("/v1/decode")) decodeBodies.push(r.postData());
  });
  const words = await page.$$eval("#words li", (items) => items.map((li) => li.textContent));
  assert.equal(words.length, 10);
  assert.equal(await page.$$eval("#words li svg polyline", (p) => p.length), 10);
  // The server's words are fixed: no file control to swap them.
  assert.equal(await page.$eval("#dictionary-loader", (p) => p.hidden), true);

  const strokes = [
    { word: "RU", points: corners("RU", 80, 330, 170) },
    { word: "LU", points: corners("LU", 380, 380, 220) },
    { word: "3U", points: corners("3U", 90, 220, 170) },
  ];
  for (const [n, s] of strokes.entries()) {
    const liveDuringStroke = await drawStroke(page, s.points);
    // Live guesses came for this stroke, while it was drawn, and led with
    // the first letter once it was drawn.
    assert.ok(liveDuringStroke.every((guesses) => guesses.length === 3), JSON.stringify(liveDuringStroke));
    assert.match(liveDuringStroke[0][0], new RegExp(`^${s.word[0]}`));
    assert.equal(await page.$eval("#live", (l) => l.dataset.stroke), String(n + 1));
    await page.waitForSelector("body[data-state=decoded]");

    const body = decodeBodies[n];
    assert.ok(body, "the page asked /v1/decode");
    const strokeFile = path.join(scratch, `stroke-${n}.json`);
    writeFileSync(strokeFile, body);
    const expected = decodeWithTool(dictionary, strokeFile, 5);
    const shown = await page.evaluate(() => ({
      word: document.getElementById("word").textContent,
      probability: document.getElementById("probability").textContent,
      result: window.vantrelPage.result,
      nbest: [...document.querySelectorAll("#nbest li")].map((li) => li.querySelector(".word").textContent),
      bars: document.querySelectorAll("#nbest .bar").length,
      picture: document.querySelectorAll("#picture svg path, #picture svg line, #picture svg polyline").length,
    }));
    assert.equal(expected.word, `^${s.word}$`);
    assert.equal(shown.result.word, expected.word);
    assert.equal(shown.result.probability, expected.probability);
    assert.equal(shown.word, s.word);
    assert.equal(shown.probability, expected.probability.toPrecision(6));
    assert.deepEqual(shown.nbest, expected.top.map((w) => w.word.slice(1, -1)));
    assert.equal(shown.bars, 5);
    assert.ok(shown.picture > 0, "the picture holds the stroke");
  }
  // At most 20 live requests a second, by the page's own clock.
  const liveTimes = await page.evaluate(() => window.vantrelPage.liveAsked);
  const gaps = liveTimes.slice(1).map((t, i) => t - liveTimes[i]);
  assert.ok(liveTimes.length >= 6, `${liveTimes.length} live requests`);
  assert.ok(Math.min(...gaps) >= 50, `live requests ${Math.min(...gaps).toFixed(1)} ms apart`);
  await page.screenshot({ path: path.join(build, "page-screenshot.png"), fullPage: true });
  assert.deepEqual(failures, []);
  await page.close();
});

// Against a serve that reads points y down, so the page must send them as
// they are: RDL upside down would be RUL, which is not in the dictionary.
test("the controls work from the keyboard, and the page fits a phone's width", async () => {
  const yDown = await startServe(dictionary, ["--y-down"]);
  const { page, failures } = await openPage({ width: 390, height: 844, isMobile: true, hasTouch: true }, yDown.url);
  const overflow = await page.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);
  assert.ok(overflow <= 0, `the page is ${overflow} px wider than the screen`);

  // Tab to the word buttons and choose "RDL": its ideal stroke is decoded.
  const target = await page.$$eval("#words button", (b) => b.findIndex((x) => x.textContent === "RDL"));
  await page.focus("#clear");
  for (let i = 0; i < 2 + target; ++i) await page.keyboard.press("Tab");
  assert.equal(await page.evaluate(() => document.activeElement.textContent), "RDL");
  await page.keyboard.press("Enter");
  await page.waitForSelector("body[data-state=decoded]");
  assert.equal(await page.$eval("#word", (w) => w.textContent), "RDL");

  // A threshold above the probability rejects the same stroke.
  await page.focus("#reject");
  await page.keyboard.down("Control");
  await page.keyboard.press("a");
  await page.keyboard.up("Control");
  await page.keyboard.type("1");
  await page.keyboard.press("Tab");
  await page.waitForFunction(() => document.getElementById("verdict").textContent === "rejected");
  assert.deepEqual(failures, []);
  await page.close();
  assert.equal(await stopServe(yDown), 0);
});

// Where an element is on the screen, in CSS pixels of the viewport.
function boxOf(page, selector) {
  return page.$eval(selector, (e) => {
    const r = e.getBoundingClientRect();
    return { top: r.top, bottom: r.bottom, left: r.left, right: r.right, width: r.width, height: r.height };
  });
}

async function inView(page, selector) {
  const [box, height] = await Promise.all([boxOf(page, selector), page.evaluate(() => window.innerHeight)]);
  return box.height > 0 && box.top >= -1 && box.bottom <= height + 1;  // a pixel for rounding
}

// The page at a laptop's size and at a phone's, by where its parts are: the
// words in view beside or above the pad before the first stroke, the result
// in view after a stroke is drawn and after a word is chosen, the live
// guesses gone once the pen is up, the picture wide enough to read on a phone.
for (const { name, viewport } of [
  { name: "1280x800", viewport: { width: 1280, height: 800 } },
  { name: "390x844", viewport: { width: 390, height: 844, isMobile: true, hasTouch: true } },
]) {
  test(`the page fits a ${name} screen`, async () => {
    const { page, failures } = await openPage(viewport);
    const phone = viewport.width < 600;
    const [pad, words] = [await boxOf(page, "#pad"), await boxOf(page, "#words")];
    if (!phone) {
      assert.ok(await inView(page, "#words"), `the words at ${JSON.stringify(words)}`);
      assert.ok(words.left >= pad.right || words.bottom <= pad.top, "the words beside or above the pad");
    }
    assert.equal(await page.evaluate(() => document.documentElement.scrollWidth - window.innerWidth), 0);

    const size = Math.round(pad.width * 0.35);
    await drawStroke(page, corners("RU", Math.round(pad.width * 0.2), Math.round(pad.width * 0.8), size));
    await page.waitForSelector("body[data-state=decoded]");
    assert.equal(await page.$eval("#word", (w) => w.textContent), "RU");
    assert.ok(await inView(page, ".result .best"), "the decoded word is in view after the stroke");
    assert.equal(await page.$$eval("#live li", (l) => l.length), 0, "the live guesses are gone after pen-up");

    const picture = await boxOf(page, "#picture svg");
    if (phone) assert.ok(picture.width >= 0.8 * 980, `the picture is ${picture.width} px wide on the phone`);
    assert.equal(await page.evaluate(() => document.documentElement.scrollWidth - window.innerWidth), 0,
      "the picture scrolls in its own box, not the page");

    // A word chosen from the list: its decoding comes into view.
    const target = await page.$$("#words button");
    await target[target.length - 1].evaluate((b) => b.scrollIntoView({ block: "end" }));
    await page.evaluate(() => { document.body.dataset.state = "ready"; });
    await target[target.length - 1].click();
    await page.waitForSelector("body[data-state=decoded]");
    assert.ok(await inView(page, ".result .best"),
      `the decoded word is in view after choosing a word: ${JSON.stringify(await boxOf(page, ".result .best"))}`);
    if (phone) await page.screenshot({ path: path.join(build, "page-phone.png") });
    assert.deepEqual(failures, []);
    await page.close();
  });
}

// The threshold takes a number from 0 to 1 and says so beside the field for
// anything else, rejecting nothing until it is mended.
test("Reject below refuses what is not a number from 0 to 1", async () => {
  const { page, failures } = await openPage({ width: 390, height: 844, isMobile: true, hasTouch: true });
  const typeInto = async (text) => {
    await page.focus("#reject");
    await page.keyboard.down("Control");
    await page.keyboard.press("a");
    await page.keyboard.up("Control");
    await page.keyboard.press("Backspace");
    if (text) await page.keyboard.type(text);
    await page.keyboard.press("Tab");
  };
  for (const [text, refused] of [["2", true], ["-1", true], ["1e", true], ["0.7", false], ["", false]]) {
    await typeInto(text);
    const shown = await page.evaluate(() => ({
      invalid: document.getElementById("reject").getAttribute("aria-invalid"),
      error: document.getElementById("reject-error").textContent,
    }));
    assert.equal(shown.invalid, String(refused), text);
    assert.equal(shown.error, refused ? "Reject below takes a number from 0 to 1." : "", text);
    if (refused) {
      const [field, error] = [await boxOf(page, "#reject"), await boxOf(page, "#reject-error")];
      assert.ok(Math.abs(error.top - field.top) < 80, `the message beside the field (${error.top} vs ${field.top})`);
    }
  }
  assert.deepEqual(failures, []);
  await page.close();
});

test("the page's icon is served where browsers ask for it", async () => {
  for (const name of ["favicon.ico", "favicon.svg"]) {
    const res = await fetch(new URL(name, server.url));
    assert.equal(res.status, 200, name);
    assert.match(await res.text(), /^<svg /, name);
  }
});
