// The page with no server, in headless Chromium: the static build served
// from a folder on loopback, a stroke drawn with the mouse, the result read
// back and checked against the package decoding the same points in node.
import { test } from "node:test";
import assert from "node:assert/strict";
import { existsSync, mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from "node:fs";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import path from "node:path";
import puppeteer from "puppeteer-core";
import { createVantrel } from "../index.js";
import { readExample, root } from "./support.js";

const site = path.resolve(process.env.VANTREL_SITE ?? path.join(root, "build-wasm", "site"));
const chromium = "/usr/bin/chromium";
const skip = (!existsSync(path.join(site, "index.html")) && `no static page in ${site}; run scripts/build-wasm.sh`) ||
  (!existsSync(chromium) && `no ${chromium}`);

const types = {
  ".html": "text/html", ".js": "text/javascript", ".mjs": "text/javascript", ".css": "text/css",
  ".wasm": "application/wasm", ".txt": "text/plain", ".json": "application/json", ".svg": "image/svg+xml",
};

// Serves `folder` as any static host would; remembers every request.
function serveFolder(folder) {
  const requests = [];
  const server = createServer((req, res) => {
    const url = new URL(req.url, "http://127.0.0.1");
    const relative = path.normalize(decodeURIComponent(url.pathname)).replace(/^(\.\.[/\\])+/, "");
    const target = path.join(folder, url.pathname.endsWith("/") ? path.join(relative, "index.html") : relative);
    requests.push(url.pathname);
    if (!target.startsWith(folder) || !existsSync(target) || !statSync(target).isFile()) {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(200, { "content-type": types[path.extname(target)] ?? "application/octet-stream" });
    res.end(readFileSync(target));
  });
  return new Promise((resolve) =>
    server.listen(0, "127.0.0.1", () => resolve({ server, requests, port: server.address().port })));
}

function launchChromium(profile) {
  const args = [
    "--headless", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
    "--disable-component-update", "--disable-sync", `--user-data-dir=${profile}`,
    '--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1, EXCLUDE localhost',
  ];
  if (process.getuid?.() === 0) args.push("--no-sandbox");
  return puppeteer.launch({ executablePath: chromium, headless: true, args });
}

// The static site on loopback and a fresh Chromium, both gone when test `t` ends.
async function openSite(t) {
  const { server, requests, port } = await serveFolder(site);
  const profile = mkdtempSync(path.join(tmpdir(), "vantrel-chromium-"));
  const browser = await launchChromium(profile);
  t.after(async () => {
    await browser.close();
    server.close();
    rmSync(profile, { recursive: true, force: true });
  });
  return { browser, profile, requests, port };
}

// The pen_ru.txt stroke (y up) placed on the canvas, in whole pixels, y down.
function strokeOnPad(box) {
  const pen = readExample("pen_ru.txt").split("\n").filter((l) => /^\s*-?\d/.test(l)).map((l) => l.trim().split(/\s+/).map(Number));
  const left = Math.round(box.width * 0.25);
  const bottom = Math.round(box.height * 0.8);
  const scale = Math.min(box.width, box.height) / 120;
  return pen.map(([x, y]) => [left + Math.round(x * scale), bottom - Math.round(y * scale)]);
}

test("the static page decodes a stroke drawn with the mouse", { skip, timeout: 120000 }, async (t) => {
  const { browser, profile, requests, port } = await openSite(t);
  const page = await browser.newPage();
  const problems = [];
  page.on("pageerror", (e) => problems.push(`page error: ${e.message}`));
  page.on("requestfailed", (r) => problems.push(`request failed: ${r.url()}`));
  await page.setViewport({ width: 1000, height: 900 });
  await page.goto(`http://127.0.0.1:${port}/`, { waitUntil: "load" });
  await page.waitForFunction(() => document.querySelectorAll("#words li").length > 0, { timeout: 30000 });
  assert.equal(await page.$$eval("#words li", (items) => items.length), 10, "the bundled dictionary's words are listed");

  const pad = await page.$("#pad");
  const box = await pad.boundingBox();
  const stroke = strokeOnPad(box);
  const at = ([x, y]) => [box.x + x, box.y + y];
  await page.mouse.move(...at(stroke[0]));
  await page.mouse.down();
  for (const p of stroke.slice(1)) await page.mouse.move(...at(p), { steps: 4 });
  await page.waitForFunction(() => document.querySelectorAll("#live li").length > 0, { timeout: 30000 });
  const liveWhileDrawing = await page.$$eval("#live li", (items) => items.map((li) => li.textContent));
  await page.mouse.up();
  await page.waitForFunction(() => document.body.dataset.state === "decoded", { timeout: 30000 });

  const shown = await page.evaluate(() => ({
    word: document.getElementById("word").textContent.trim(),
    probability: document.getElementById("probability").textContent.trim(),
    nbest: document.querySelectorAll("#nbest li").length,
    svg: document.querySelectorAll("#picture svg").length,
    points: window.vantrelPage.points,
    result: window.vantrelPage.result,
  }));
  await page.screenshot({ path: path.join(path.dirname(site), "static-page.png") });

  // The page's own record of the points it decoded, decoded again in node by
  // the same module: the same result, bit for bit.
  const vantrel = await createVantrel();
  const decoder = vantrel.Decoder.fromText(readExample("pen_dict.txt"));
  const again = decoder.decode(shown.points, { yDown: true, top: shown.result.top.length, positionWeights: false });
  decoder.free();
  const { word, probability, labels, top } = shown.result;
  assert.deepEqual({ word, probability, labels, top }, again);
  assert.equal(word, "^RU$");
  const bare = (w) => w.replace(/^\^|\$$/g, "");
  assert.equal(bare(shown.word), bare(word), "the word is shown");
  const displayed = Number.parseFloat(shown.probability);
  assert.ok(Math.abs(displayed - probability) <= 1e-5 * probability, `shown ${shown.probability} for ${probability}`);
  assert.ok(shown.nbest >= 1, "the N-best list is shown");
  assert.equal(shown.svg, 1, "the picture is shown");
  assert.ok(liveWhileDrawing.length >= 1 && liveWhileDrawing.length <= 3, `live guesses: ${liveWhileDrawing}`);

  // The backend on its own, in the browser: a visitor's dictionary replaces the bundled one.
  const loaded = await page.evaluate(async () => {
    const { createBackend } = await import("./backend.js");
    const backend = await createBackend();
    const info = await backend.loadDictionary("2\nD 1\nL 1\n");
    const down = await backend.decode([[10, 10], [10, 20], [10, 30], [10, 40]], { top: 2 });
    let refused = "";
    try {
      await backend.loadDictionary("2\nD 1\n");
    } catch (e) {
      refused = e.message;
    }
    return { words: info.words, down: down.word, refused, still: (await backend.info()).words };
  });
  assert.deepEqual(loaded, {
    words: ["^D$", "^L$"], down: "^D$",
    refused: "dictionary: entry 2 of 2: the word is missing (the file ends after 1 entry)",
    still: ["^D$", "^L$"],
  });

  // The page's own control: a visitor's file replaces the words listed.
  const file = path.join(profile, "two-words.txt");
  writeFileSync(file, "2\nRU 1\nD 1\n");
  assert.equal(await page.$eval("#dictionary-loader", (p) => p.hidden), false, "the page offers its file control");
  await (await page.$("#dictionary-file")).uploadFile(file);
  await page.waitForFunction(() => document.querySelectorAll("#words li").length === 2, { timeout: 30000 });
  assert.deepEqual(await page.$$eval("#words li", (items) => items.map((li) => li.textContent.trim())), ["RU", "D"]);
  assert.deepEqual(problems, []);
  assert.ok(requests.some((r) => r.endsWith(".wasm")), "the page fetched the module");
});

test("the ten-line example of docs/browser.md shows what it says", { skip, timeout: 60000 }, async (t) => {
  const { browser, port } = await openSite(t);
  const page = await browser.newPage();
  await page.goto(`http://127.0.0.1:${port}/example.html`, { waitUntil: "load" });
  await page.waitForFunction(() => document.getElementById("out").textContent !== "", { timeout: 30000 });
  const shown = await page.$eval("#out", (e) => e.textContent);
  assert.equal(shown, "^RU$ 0.999\n^RU$ ^3U$ ^9R7$");
});

// The static page's own controls, at a laptop's size and a phone's, by
// where they are: the file control shown whole, a bad dictionary's message
// beside it, and the icon browsers ask for served.
test("the static page's file control is whole and its message beside it", { skip, timeout: 120000 }, async (t) => {
  const { browser, profile, port } = await openSite(t);
  const bad = path.join(profile, "bad.txt");
  writeFileSync(bad, "2\nRU 1\n");
  for (const viewport of [{ width: 1280, height: 800 }, { width: 390, height: 844, isMobile: true, hasTouch: true }]) {
    const page = await browser.newPage();
    await page.setViewport(viewport);
    await page.goto(`http://127.0.0.1:${port}/`, { waitUntil: "load" });
    await page.waitForFunction(() => document.querySelectorAll("#words li").length > 0, { timeout: 30000 });
    const control = await page.$eval("#dictionary-file", (input) => {
      const shown = input.getBoundingClientRect().width;
      input.style.width = "max-content";
      const whole = input.getBoundingClientRect().width;
      input.style.width = "";
      return { shown, whole, pageWidth: document.documentElement.scrollWidth, screen: window.innerWidth };
    });
    assert.ok(control.shown >= control.whole - 0.5, `the file control is ${control.shown} of ${control.whole} px`);
    assert.ok(control.pageWidth <= control.screen, "the page fits the screen's width");

    await (await page.$("#dictionary-file")).uploadFile(bad);
    await page.waitForFunction(() => document.getElementById("dictionary-status").textContent !== "", { timeout: 30000 });
    const [input, message] = await Promise.all(["#dictionary-file", "#dictionary-status"].map((s) =>
      page.$eval(s, (e) => { const r = e.getBoundingClientRect(); return { top: r.top, bottom: r.bottom, left: r.left }; })));
    assert.match(await page.$eval("#dictionary-status", (e) => e.textContent),
      /^bad\.txt: dictionary: entry 2 of 2: the word is missing/);
    assert.ok(message.top >= input.top - 1 && message.top - input.bottom < 40, `the message at ${message.top}, the control at ${input.bottom}`);
    assert.equal(await page.$$eval("#words li", (items) => items.length), 10, "a bad file keeps the words there were");
    await page.close();
  }
  const icon = await fetch(`http://127.0.0.1:${port}/favicon.ico`);
  assert.equal(icon.status, 200);
});

// node has Symbol.dispose but not yet the syntax; the browser has both.
test("in the browser, `using` frees a decoder at the end of its block", { skip, timeout: 60000 }, async (t) => {
  const { browser, port } = await openSite(t);
  const page = await browser.newPage();
  await page.goto(`http://127.0.0.1:${port}/example.html`, { waitUntil: "load" });
  const seen = await page.evaluate(`(async () => {
    const { createVantrel } = await import("./vantrel/index.js");
    const vantrel = await createVantrel();
    const before = vantrel.heapBytesInUse();
    let kept, word;
    {
      using decoder = vantrel.Decoder.fromText("2\\nR 1\\nU 1\\n");
      kept = decoder;
      word = decoder.decode([0, 0, 0, 0]).word;
    }
    let after = "";
    try { kept.info(); } catch (e) { after = e.message; }
    return { word, after, back: vantrel.heapBytesInUse() === before };
  })()`);
  assert.deepEqual(seen, { word: "^R$", after: "the decoder was freed", back: true });
});
