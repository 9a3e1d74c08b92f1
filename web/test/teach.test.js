// Teaching the service from the page, in a real browser, against
// `vantrel-tool serve --store` on the bundled pen dictionary: strokes drawn
// in teach mode are kept as the chosen word, a decoded stroke is kept as
// the word picked after "Not this?", and "Train now" shows the progress and
// then the figures before and after.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { root, startServe, stopServe, launchBrowser, closeBrowser } from "./serve_harness.js";

const dictionary = path.join(root, "examples/pen_dict.txt");
const scratch = mkdtempSync(path.join(tmpdir(), "vantrel-teach-"));
let server;
let chromium;

before(async () => {
  server = await startServe(dictionary, ["--store", path.join(scratch, "examples.db"), "--train-jobs", "2"]);
  chromium = await launchBrowser();
});

after(async () => {
  if (chromium) await closeBrowser(chromium);
  if (server) assert.equal(await stopServe(server), 0);
  rmSync(scratch, { recursive: true, force: true });
});

// Draws with the mouse through `corners`, in small steps.
async function draw(page, corners) {
  const box = await (await page.$("#pad")).boundingBox();
  const at = ([x, y]) => [box.x + x, box.y + y];
  await page.mouse.move(...at(corners[0]));
  await page.mouse.down();
  for (let i = 1; i < corners.length; ++i) {
    const [a, b] = [corners[i - 1], corners[i]];
    for (let k = 1; k <= 10; ++k) await page.mouse.move(...at([a[0] + ((b[0] - a[0]) * k) / 10, a[1] + ((b[1] - a[1]) * k) / 10]));
  }
  await page.mouse.up();
}

const count = (page, word) => page.$eval(`#counts li[data-word="${word}"]`, (li) => li.textContent);

test("strokes taught and corrected are kept, and training reports before and after", async () => {
  const page = await chromium.browser.newPage();
  await page.setViewport({ width: 1100, height: 1400 });
  const failures = [];
  page.on("pageerror", (e) => failures.push(e.message));
  page.on("requestfailed", (r) => failures.push(`${r.url()}: ${r.failure()?.errorText}`));
  // The service's Content-Security-Policy must let the teach section do all it does.
  page.on("console", (m) => {
    if (m.text().includes("Content Security Policy")) failures.push(m.text());
  });
  await page.goto(server.url);
  await page.waitForSelector("body[data-state=ready]");
  assert.equal(await page.$eval("#teach", (s) => s.hidden), false, "a service with a store offers teaching");
  assert.equal(await count(page, "RU"), "RU: 0");

  // Teach mode: five strokes of RU, each kept once it has been drawn.
  await page.click("#teach-mode");
  await page.select("#teach-word", "RU");
  for (let n = 1; n <= 5; ++n) {
    await draw(page, [[80 + 4 * n, 330], [250, 330 - 3 * n], [250, 160]]);
    await page.waitForFunction((want) => document.querySelector('#counts li[data-word="RU"]').textContent === want, {}, `RU: ${n}`);
  }

  // Out of teach mode a stroke is only decoded; "Not this?" keeps it as another word.
  await page.click("#teach-mode");
  await draw(page, [[380, 380], [160, 380], [160, 160]]);
  await page.waitForSelector("body[data-state=decoded]");
  await page.waitForSelector("#correction:not([hidden])");
  assert.equal(await count(page, "LU"), "LU: 0");
  await page.select("#correct-word", "LU");
  await page.click("#correct");
  await page.waitForFunction(() => document.querySelector('#counts li[data-word="LU"]').textContent === "LU: 1");
  assert.equal(await count(page, "RU"), "RU: 5");

  const kept = await page.evaluate(async () => (await (await fetch("/v1/examples")).text()).trim().split("\n").map((l) => JSON.parse(l).word));
  assert.deepEqual(kept, ["RU", "RU", "RU", "RU", "RU", "LU"]);

  // Train now: the button waits for the training, then the figures show.
  await page.click("#train");
  await page.waitForFunction(() => document.body.dataset.training === "done" || document.body.dataset.training === "failed", { timeout: 120000 });
  const report = await page.$eval("#train-report", (p) => p.textContent);
  assert.match(report, /^On held-out examples: before \d+\.\d% \(\d\/\d\), after \d+\.\d% \(\d\/\d\); on words left out: before \d+\.\d% \(\d\/6\), after \d+\.\d% \(\d\/6\); (now serving model 1|not better: still serving model 0)\. 6 examples, \d+\.\d s\.$/);
  assert.equal(await page.$eval("#train", (b) => b.disabled), false);
  assert.equal(await page.$eval("#train-progress", (p) => p.hidden), true);
  assert.deepEqual(failures, []);
  await page.close();
});
