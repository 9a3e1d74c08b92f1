// The drawing page: a pad to draw one stroke on, live guesses while the pen
// moves, and the decoding on pen-up. Everything it asks goes through the
// backend (HTTP to the service, or the browser build), so the page itself
// is the same for both.
import { createBackend } from "./backend.js";
import { bare, drawLine, element, fitCanvas, padPoint as pointOn, percent, strokeLength } from "./page-common.js";
import { createTeaching } from "./teach.js";

const LIVE_INTERVAL_MS = 50; // at most 20 live updates a second
const LIVE_TOP = 3;
const NBEST_TOP = 5;
const MIN_LENGTH_PX = 4; // a shorter stroke has no direction yet

// Unit steps of the direction letters on the screen (y down).
const DIAGONAL = Math.SQRT1_2;
const STEPS = {
  R: [1, 0], 9: [DIAGONAL, -DIAGONAL], U: [0, -1], 7: [-DIAGONAL, -DIAGONAL],
  L: [-1, 0], 1: [-DIAGONAL, DIAGONAL], D: [0, 1], 3: [DIAGONAL, DIAGONAL],
};

const backend = createBackend();
const teaching = createTeaching(backend);
const $ = (id) => document.getElementById(id);
const pad = $("pad");
const ink = pad.getContext("2d");

// What the tests and a curious reader can look at: the last stroke's
// points, the answers it got, when the last live guesses were asked.
const shown = { points: [], result: null, liveAnswers: 0, liveAsked: [] };
window.vantrelPage = shown;

let stroke = null; // { id, points } while the pen is down
let strokeCount = 0;
let live = { inFlight: false, pending: false, lastSent: -Infinity, timer: 0 };

function setState(state) {
  document.body.dataset.state = state;
}

// ---- the pad ---------------------------------------------------------------

function fitPad() {
  fitCanvas(pad, ink);
  drawStroke(shown.points);
}

function drawStroke(points) {
  ink.clearRect(0, 0, pad.width, pad.height);
  if (points.length === 0) return;
  drawLine(ink, points, getComputedStyle(pad).color);
  ink.fillStyle = ink.strokeStyle;
  ink.beginPath();
  ink.arc(points[0][0], points[0][1], 6, 0, 2 * Math.PI);
  ink.fill();
}

const padPoint = (event) => pointOn(pad, event);

pad.addEventListener("pointerdown", (event) => {
  if (event.button !== 0) return;
  event.preventDefault();
  pad.setPointerCapture(event.pointerId);
  stroke = { id: ++strokeCount, points: [padPoint(event)] };
  shown.points = stroke.points;
  $("live").replaceChildren();
  $("live").dataset.stroke = String(stroke.id);
  setState("drawing");
  drawStroke(stroke.points);
});

pad.addEventListener("pointermove", (event) => {
  if (!stroke) return;
  const events = event.getCoalescedEvents ? event.getCoalescedEvents() : [event];
  for (const e of events.length ? events : [event]) stroke.points.push(padPoint(e));
  drawStroke(stroke.points);
  askLive();
});

function endStroke(event) {
  if (!stroke) return;
  if (event.type === "pointerup") stroke.points.push(padPoint(event));
  const finished = stroke;
  stroke = null;
  clearTimeout(live.timer);
  live.timer = 0;
  live.pending = false;
  if (finished.points.length > 1 && strokeLength(finished.points) >= MIN_LENGTH_PX) teaching.strokeEnded(finished.points);
  // The guesses were for a stroke still being drawn; the decoding replaces them.
  $("live").replaceChildren();
  decodeStroke(finished.points);
}
pad.addEventListener("pointerup", endStroke);
pad.addEventListener("pointercancel", endStroke);

// ---- live guesses ----------------------------------------------------------

// One request at a time, at most one every LIVE_INTERVAL_MS; an answer that
// comes back after its stroke ended, or for another stroke, is dropped.
function askLive() {
  if (!stroke || strokeLength(stroke.points) < MIN_LENGTH_PX) return;
  if (live.inFlight) {
    live.pending = true;
    return;
  }
  const wait = live.lastSent + LIVE_INTERVAL_MS - performance.now();
  if (wait > 0) {
    if (!live.timer) live.timer = setTimeout(() => { live.timer = 0; askLive(); }, wait);
    return;
  }
  const asked = stroke;
  const points = asked.points.slice();
  live.inFlight = true;
  live.lastSent = performance.now();
  shown.liveAsked = [...shown.liveAsked.slice(-99), live.lastSent];
  backend
    .live(points, { top: LIVE_TOP })
    .then((answer) => {
      if (stroke === asked) showLive(answer.guesses);
    })
    .catch(() => {}) // a stroke so far that cannot be read yet: the next one will do
    .finally(() => {
      live.inFlight = false;
      if (live.pending && stroke === asked) {
        live.pending = false;
        askLive();
      }
    });
}

// The word with the letter the pen is at marked.
function wordAtLetter(word, letter) {
  const span = element("span", { class: "word" });
  [...word].forEach((c, i) => {
    if (i === 0 || i === word.length - 1) return;
    span.append(i === letter ? element("mark", {}, c) : c);
  });
  return span;
}

function showLive(guesses) {
  shown.liveAnswers += 1;
  $("live").replaceChildren(
    ...guesses.map((g) =>
      element("li", {}, wordAtLetter(g.word, g.letter), " ", element("span", { class: "probability" }, percent(g.probability))),
    ),
  );
}

// ---- the decoding ----------------------------------------------------------

// The reject threshold: a number from 0 to 1, or none when the field is
// empty. Anything else is refused where it was typed, and no stroke is
// rejected until it is mended.
function threshold() {
  const input = $("reject");
  const value = Number(input.value);
  const empty = input.value.trim() === "" && !input.validity.badInput;
  const valid = empty || (input.value.trim() !== "" && Number.isFinite(value) && value >= 0 && value <= 1);
  input.setAttribute("aria-invalid", String(!valid));
  $("reject-error").textContent = valid ? "" : "Reject below takes a number from 0 to 1.";
  return valid && !empty ? value : undefined;
}

async function decodeStroke(points) {
  shown.points = points;
  if (points.length < 2 || strokeLength(points) < MIN_LENGTH_PX) {
    $("status").textContent = "That stroke was too short: press, draw, and release.";
    setState("ready");
    return;
  }
  $("status").textContent = "";
  try {
    const [result, svg] = await Promise.all([
      backend.decode(points, { top: NBEST_TOP, reject: threshold() }),
      backend.render(points),
    ]);
    if (shown.points !== points) return; // a newer stroke has begun
    showResult(result);
    showPicture(svg);
    teaching.decoded(points, result);
    setState("decoded");
    // Under the pad on a phone, or below a word chosen far down: in view.
    document.querySelector(".result .best").scrollIntoView({ block: "nearest" });
  } catch (error) {
    $("status").textContent = `Could not decode: ${error.message}`;
    setState("ready");
  }
}

function showResult(result) {
  shown.result = result;
  $("word").textContent = bare(result.word);
  $("probability").textContent = result.probability.toPrecision(6);
  $("verdict").textContent = result.rejected === undefined ? "" : result.rejected ? "rejected" : "accepted";
  $("verdict").className = `verdict ${result.rejected ? "rejected" : "accepted"}`;
  $("nbest").replaceChildren(
    ...(result.top ?? []).map((w) => {
      const bar = element("span", { class: "bar" });
      bar.style.width = `${Math.max(0, Math.min(1, w.probability)) * 100}%`;
      return element(
        "li", {},
        element("span", { class: "word" }, bare(w.word)),
        element("span", { class: "track", "aria-hidden": "true" }, bar),
        element("span", { class: "probability" }, percent(w.probability)),
      );
    }),
  );
}

function showPicture(svgText) {
  const parsed = new DOMParser().parseFromString(svgText, "image/svg+xml");
  const svg = parsed.documentElement;
  if (svg.nodeName !== "svg") return;
  svg.setAttribute("role", "img");
  svg.removeAttribute("width");
  svg.removeAttribute("height");
  $("picture").replaceChildren(document.importNode(svg, true));
}

$("reject").addEventListener("change", () => {
  threshold();
  if (shown.result && shown.points.length > 1) decodeStroke(shown.points);
});
$("reject").addEventListener("input", threshold);

$("clear").addEventListener("click", () => {
  shown.points = [];
  shown.result = null;
  drawStroke([]);
  for (const id of ["live", "nbest", "picture"]) $(id).replaceChildren();
  for (const id of ["probability", "verdict", "status"]) $(id).textContent = "";
  $("word").textContent = "–";
  setState("ready");
});

// ---- the dictionary --------------------------------------------------------

// The ideal stroke of a word on a unit grid: one unit per letter; the
// wildcard stands for any direction, drawn as a dot where it falls.
function idealPath(letters) {
  const points = [[0, 0]];
  const wildcards = [];
  let heading = STEPS.R;
  for (const c of letters) {
    const [x, y] = points[points.length - 1];
    if (c === "*") {
      wildcards.push([x, y]);
      heading = [-heading[1], heading[0]]; // a quarter turn: some direction other than the last
    } else {
      heading = STEPS[c] ?? heading;
    }
    points.push([x + heading[0], y + heading[1]]);
  }
  return { points, wildcards };
}

// The path scaled into a box of `size`, with `margin` on every side.
function fitted(points, size, margin) {
  const xs = points.map((p) => p[0]);
  const ys = points.map((p) => p[1]);
  const [x0, y0] = [Math.min(...xs), Math.min(...ys)];
  const span = Math.max(Math.max(...xs) - x0, Math.max(...ys) - y0, 1e-9);
  const scale = (size - 2 * margin) / span;
  return points.map(([x, y]) => [margin + (x - x0) * scale, margin + (y - y0) * scale]);
}

const SVG = "http://www.w3.org/2000/svg";
function svgElement(tag, attributes) {
  const e = document.createElementNS(SVG, tag);
  for (const [k, v] of Object.entries(attributes)) e.setAttribute(k, v);
  return e;
}

function wordIcon(letters) {
  const size = 40;
  const { points, wildcards } = idealPath(letters);
  const all = fitted([...points, ...wildcards], size, 6);
  const path = all.slice(0, points.length);
  const dots = all.slice(points.length);
  const svg = svgElement("svg", { viewBox: `0 0 ${size} ${size}`, width: size, height: size, "aria-hidden": "true" });
  svg.append(svgElement("circle", { cx: path[0][0], cy: path[0][1], r: 3, class: "start" }));
  svg.append(svgElement("polyline", { points: path.map((p) => p.join(",")).join(" "), class: "path" }));
  for (const [x, y] of dots) svg.append(svgElement("circle", { cx: x, cy: y, r: 2.5, class: "wildcard" }));
  return svg;
}

// Decodes a word's ideal stroke, drawn on the pad: a way to try the page
// from the keyboard.
function traceWord(letters) {
  const size = pad.clientWidth;
  const points = [];
  const corners = fitted(idealPath(letters).points, size, size * 0.15);
  for (let i = 1; i < corners.length; ++i) {
    const [a, b] = [corners[i - 1], corners[i]];
    for (let k = 0; k < 8; ++k) points.push([a[0] + ((b[0] - a[0]) * k) / 8, a[1] + ((b[1] - a[1]) * k) / 8]);
  }
  points.push(corners[corners.length - 1]);
  $("live").replaceChildren();
  drawStroke(points);
  setState("drawing");
  decodeStroke(points);
}

function showWords(words) {
  $("words").replaceChildren(
    ...words.map((word) => {
      const letters = bare(word);
      const button = element("button", { type: "button", title: `Decode the ideal stroke of ${letters}` }, wordIcon(letters), element("span", {}, letters));
      button.addEventListener("click", () => traceWord(letters));
      return element("li", {}, button);
    }),
  );
}

function showInfo(info) {
  showWords(info.words);
  const s = info.settings;
  $("about").textContent = `${info.words.length} words (${info.checksum}); sigma ${s.sigma}, advance ${s.advance_root} at the root and ${s.advance} after, ${s.resample} points per stroke; version ${info.version}.`;
  if (info.characters) $("about").append(" ", element("a", { href: "characters" }, "Draw characters"), ".");
}

// A backend that decodes in the page itself can take the visitor's own
// dictionary file; a bad file keeps the words there were.
function offerDictionaryFiles() {
  if (typeof backend.loadDictionary !== "function") return;
  $("dictionary-loader").hidden = false;
  $("dictionary-file").addEventListener("change", async (event) => {
    const file = event.target.files[0];
    if (!file) return;
    // Said beside the control, where the visitor is looking.
    const status = $("dictionary-status");
    try {
      showInfo(await backend.loadDictionary(await file.text()));
      status.textContent = `Using ${file.name}.`;
      status.classList.remove("bad");
    } catch (error) {
      status.textContent = `${file.name}: ${error.message}`;
      status.classList.add("bad");
    }
  });
}

async function start() {
  fitPad();
  new ResizeObserver(fitPad).observe(pad);
  try {
    const info = await backend.info();
    showInfo(info);
    teaching.start(info);
    offerDictionaryFiles();
    setState("ready");
  } catch (error) {
    $("status").textContent = `The decoder is not reachable: ${error.message}`;
    setState("offline");
  }
}

start();
