// The character page in a real browser, against `vantrel-tool serve
// --characters`: strokes drawn one after the other with the mouse (and one
// with a touch), candidates after each pen-up as `vantrel-tool batch
// --characters` ranks them, picking one, undoing a stroke and clearing.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import path from "node:path";
import { root, tool, startServe, stopServe, launchBrowser, closeBrowser } from "./serve_harness.js";

const table = path.join(root, "tests/tool_testdata/characters.txt");
let server;
let chromium;

before(async () => {
  server = await startServe(null, ["--characters", table]);
  chromium = await launchBrowser();
});

after(async () => {
  if (chromium) await closeBrowser(chromium);
  if (server) assert.equal(await stopServe(server), 0, "serve stops with status 0 on SIGTERM");
});

async function openPage(viewport) {
  const page = await chromium.browser.newPage();
  await page.setViewport(viewport);
  const failures = [];
  page.on("pageerror", (e) => failures.push(e.message));
  page.on("requestfailed", (r) => failures.push(`${r.url()}: ${r.failure()?.errorText}`));
  await page.goto(`${server.url}characters`);
  await page.waitForSelector("body[data-state=ready]");
  return { page, failures };
}

// Draws a straight stroke from `a` to `b` with the mouse and waits for the
// candidates it brings.
async function drawStroke(page, a, b) {
  const answers = await page.evaluate(() => window.vantrelCharacters.answers);
  const box = await (await page.$("#pad")).boundingBox();
  await page.mouse.move(box.x + a[0], box.y + a[1]);
  await page.mouse.down();
  for (let k = 1; k <= 12; ++k)
    await page.mouse.move(box.x + a[0] + ((b[0] - a[0]) * k) / 12, box.y + a[1] + ((b[1] - a[1]) * k) / 12);
  await page.mouse.up();
  await page.waitForFunction((n) => window.vantrelCharacters.answers > n, { timeout: 5000 }, answers);
}

const candidates = (page) =>
  page.$$eval("#candidates button", (buttons) =>
    buttons.map((b) => ({ name: b.querySelector(".name").textContent, complete: b.classList.contains("complete") })),
  );

// What `vantrel-tool batch --characters` gives for the same drawing, among
// entries of exactly its strokes.
function decodeWithTool(strokes) {
  const line = JSON.stringify({ strokes: strokes.map((s) => s.map(([x, y]) => [x, -y])) });
  const out = execFileSync(tool, ["batch", "--characters", table, "-", "--top", "8"], { input: line + "\n" });
  return JSON.parse(out.toString());
}

test("strokes drawn one after the other bring candidates; a click writes one", async () => {
  const { page, failures } = await openPage({ width: 1100, height: 900 });
  assert.match(await page.$eval("#about", (a) => a.textContent), /^7 characters over /);

  // 十: a stroke to the right, then one down through it.
  await drawStroke(page, [60, 200], [380, 200]);
  const first = await candidates(page);
  assert.equal(first.length, 7, "every entry starts with a stroke to the right or may");
  assert.deepEqual(first.filter((c) => c.complete).map((c) => c.name).sort(), ["一"]);
  assert.equal(await page.$eval("#stroke-words", (p) => p.textContent), "R");

  await drawStroke(page, [220, 60], [220, 420]);
  const second = await candidates(page);
  assert.equal(second[0].name, "十");
  assert.ok(second[0].complete);
  assert.equal(await page.$eval("#stroke-words", (p) => p.textContent), "R D");
  // The page's drawing decodes on the command line to the same first entry.
  const strokes = await page.evaluate(() => window.vantrelCharacters.strokes);
  assert.equal(decodeWithTool(strokes).char, "十");

  // Undo the second stroke: the candidates of the first come back.
  await page.click("#undo");
  await page.waitForFunction(() => window.vantrelCharacters.strokes.length === 1 && window.vantrelCharacters.answer);
  await page.waitForFunction(() => document.getElementById("stroke-words").textContent === "R");
  assert.deepEqual(await candidates(page), first);

  // Down again, then pick 十 by its button.
  await drawStroke(page, [220, 60], [220, 420]);
  const buttons = await page.$$("#candidates button");
  await buttons[0].click();
  assert.equal(await page.$eval("#written", (w) => w.textContent), "十");
  assert.deepEqual(await candidates(page), []);
  assert.equal(await page.evaluate(() => window.vantrelCharacters.strokes.length), 0);

  // Clear drops the strokes so far and keeps what was written.
  await drawStroke(page, [60, 200], [380, 200]);
  await page.click("#clear");
  assert.deepEqual(await candidates(page), []);
  assert.equal(await page.$eval("#written", (w) => w.textContent), "十");
  assert.deepEqual(failures, []);
  await page.close();
});

test("on a phone, a tap is no stroke and a touch draws one", async () => {
  const { page, failures } = await openPage({ width: 390, height: 844, isMobile: true, hasTouch: true });
  const overflow = await page.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);
  assert.ok(overflow <= 0, `the page is ${overflow} px wider than the screen`);
  const box = await (await page.$("#pad")).boundingBox();
  await page.touchscreen.tap(box.x + 100, box.y + 100);
  await page.waitForFunction(() => document.getElementById("status").textContent.includes("too short"));
  assert.equal(await page.evaluate(() => window.vantrelCharacters.strokes.length), 0);

  await page.touchscreen.touchStart(box.x + 30, box.y + 120);
  for (let k = 1; k <= 10; ++k) await page.touchscreen.touchMove(box.x + 30 + 28 * k, box.y + 120);
  await page.touchscreen.touchEnd();
  await page.waitForFunction(() => document.querySelectorAll("#candidates button").length > 0, { timeout: 5000 });
  const names = await page.$$eval("#candidates .name", (n) => n.map((x) => x.textContent));
  assert.ok(names.includes("一"), names.join(" "));
  // A tap on a button is its click; headless chromium makes no click of
  // emulated touch events, so the pick is a click here.
  await page.click("#candidates button");
  await page.waitForFunction(() => document.getElementById("written").textContent.length === 1, { timeout: 5000 });
  assert.deepEqual(failures, []);
  await page.close();
});
