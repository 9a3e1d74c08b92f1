// Draws on #pad with pointer events and shows what the backend answers.
import { createBackend } from "./backend.js";

const backend = createBackend();
const pad = document.getElementById("pad");
const $ = (id) => document.getElementById(id);
let points = [];
// The last stroke's points and its result, for the test to check.
const shown = { points: [], result: null };
window.vantrelPage = shown;

function fill(list, items) {
  list.replaceChildren(...items.map((text) => Object.assign(document.createElement("li"), { textContent: text })));
}

async function showWords() {
  fill($("words"), (await backend.info()).words);
}

pad.addEventListener("pointerdown", (e) => {
  points = [[e.offsetX, e.offsetY]];
  fill($("live"), []);
  document.body.dataset.state = "drawing";
  pad.setPointerCapture(e.pointerId);
});
pad.addEventListener("pointermove", async (e) => {
  if (document.body.dataset.state !== "drawing") return;
  points.push([e.offsetX, e.offsetY]);
  try {
    const { guesses } = await backend.live(points, { top: 3 });
    fill($("live"), guesses.map((g) => `${g.word} ${g.probability.toFixed(3)}`));
  } catch {
    // too short a stroke so far
  }
});
pad.addEventListener("pointerup", async () => {
  const reject = Number($("reject").value) || undefined;
  const result = await backend.decode(points, { top: 3, reject });
  Object.assign(shown, { points, result });
  $("word").textContent = result.word;
  $("probability").textContent = String(result.probability);
  fill($("nbest"), result.top.map((w) => `${w.word} ${w.probability}`));
  $("picture").innerHTML = await backend.render(points);
  document.body.dataset.state = "decoded";
});
$("dictionary-file").addEventListener("change", async (e) => {
  await backend.loadDictionary(await e.target.files[0].text());
  await showWords();
});
await showWords();
document.body.dataset.state = "ready";
