// The character page: strokes drawn one after the other anywhere on the
// pad; after each pen-up the candidates: the characters of exactly the
// strokes so far, then those that start with them; a click or a tap on one
// writes it and starts the next character.
import { createBackend } from "./backend.js";
import { bare, drawLine, element, fitCanvas, padPoint as pointOn, percent, strokeLength } from "./page-common.js";

const CANDIDATES_TOP = 8;
const COMPLETE_TOP = 1; // of them, the best character of exactly the strokes so far
const MIN_LENGTH_PX = 4; // a shorter stroke has no direction

const backend = createBackend();
const $ = (id) => document.getElementById(id);
const pad = $("pad");
const ink = pad.getContext("2d");

// What the tests can look at: the strokes, the last answer, the text written.
const shown = { strokes: [], answer: null, answers: 0, written: "" };
window.vantrelCharacters = shown;

let drawing = null; // the points of the stroke while the pen is down
let asked = 0; // the number of the latest question; older answers are dropped

// ---- the pad ---------------------------------------------------------------

function fitPad() {
  fitCanvas(pad, ink);
  redraw();
}

function redraw() {
  ink.clearRect(0, 0, pad.width, pad.height);
  const color = getComputedStyle(pad).color;
  for (const s of shown.strokes) drawLine(ink, s, color);
  if (drawing) drawLine(ink, drawing, color);
}

const padPoint = (event) => pointOn(pad, event);

pad.addEventListener("pointerdown", (event) => {
  if (event.button !== 0) return;
  event.preventDefault();
  pad.setPointerCapture(event.pointerId);
  drawing = [padPoint(event)];
  document.body.dataset.state = "drawing";
  redraw();
});

pad.addEventListener("pointermove", (event) => {
  if (!drawing) return;
  const events = event.getCoalescedEvents ? event.getCoalescedEvents() : [event];
  for (const e of events.length ? events : [event]) drawing.push(padPoint(e));
  redraw();
});

function endStroke(event) {
  if (!drawing) return;
  if (event.type === "pointerup") drawing.push(padPoint(event));
  const points = drawing;
  drawing = null;
  if (points.length < 2 || strokeLength(points) < MIN_LENGTH_PX) {
    $("status").textContent = "That stroke was too short: press, draw, and release.";
    redraw();
    document.body.dataset.state = "ready";
    return;
  }
  $("status").textContent = "";
  shown.strokes.push(points);
  redraw();
  askCandidates();
}
pad.addEventListener("pointerup", endStroke);
pad.addEventListener("pointercancel", endStroke);

// ---- the candidates --------------------------------------------------------

async function askCandidates() {
  const question = ++asked;
  $("stroke-count").textContent = shown.strokes.length === 1 ? "1 stroke" : `${shown.strokes.length} strokes`;
  if (shown.strokes.length === 0) {
    showAnswer(null);
    return;
  }
  try {
    const [complete, started] = await Promise.all([
      backend.characters(shown.strokes, { top: COMPLETE_TOP, complete: true }),
      backend.characters(shown.strokes, { top: CANDIDATES_TOP }),
    ]);
    if (question === asked) showAnswer(merged(complete, started));
  } catch (error) {
    if (question !== asked) return;
    $("status").textContent = `Could not decode: ${error.message}`;
    document.body.dataset.state = "ready";
  }
}

// The best character of exactly the strokes so far first, with its
// posterior among those, then the characters that go on from them, with
// theirs among every character that starts so: among thousands of
// characters that start alike, the one the strokes complete is shown.
function merged(complete, started) {
  const first = complete.fits === false ? [] : complete.top ?? [];
  const names = new Set(first.map((c) => c.char));
  const rest = (started.top ?? []).filter((c) => !names.has(c.char));
  return { ...started, top: [...first, ...rest].slice(0, CANDIDATES_TOP) };
}

function showAnswer(answer) {
  shown.answer = answer;
  shown.answers += 1;
  const strokes = shown.strokes.length;
  $("stroke-words").textContent = answer ? answer.strokes.map((s) => bare(s.word)).join(" ") : "";
  if (answer && answer.fits === false) $("status").textContent = `No character starts with these ${strokes} strokes.`;
  $("candidates").replaceChildren(
    ...(answer?.top ?? []).map((c) => {
      const complete = c.words.length === strokes;
      const button = element(
        "button",
        { type: "button", class: complete ? "complete" : "", title: `${c.char}: ${c.words.join(" ")}` },
        element("span", { class: "name" }, c.char),
        element("span", { class: "probability" }, percent(c.probability)),
      );
      button.addEventListener("click", () => pick(c.char));
      return element("li", {}, button);
    }),
  );
  document.body.dataset.state = answer ? "decoded" : "ready";
}

function pick(name) {
  shown.written += name;
  $("written").textContent = shown.written;
  clearStrokes();
}

function clearStrokes() {
  shown.strokes = [];
  ++asked;
  showAnswer(null);
  $("status").textContent = "";
  $("stroke-count").textContent = "";
  redraw();
}

$("undo").addEventListener("click", () => {
  if (shown.strokes.length === 0) return;
  shown.strokes.pop();
  $("status").textContent = "";
  redraw();
  askCandidates();
});

$("clear").addEventListener("click", clearStrokes);

async function start() {
  fitPad();
  new ResizeObserver(fitPad).observe(pad);
  try {
    const info = await backend.info();
    if (!info.characters) throw new Error("the service has no character table (serve --characters FILE)");
    $("about").textContent = `${info.characters} characters over ${info.words.length} stroke words; version ${info.version}.`;
    document.body.dataset.state = "ready";
  } catch (error) {
    $("status").textContent = `The decoder is not reachable: ${error.message}`;
    document.body.dataset.state = "offline";
  }
}

start();
