// What the stroke page and the character page share: the pad's size and
// ink, where the pen is on it, and small helpers for what they show.

// The canvas sized to its box at the screen's pixel ratio, drawing in CSS pixels.
export function fitCanvas(pad, ink) {
  const ratio = window.devicePixelRatio || 1;
  const size = pad.clientWidth;
  pad.width = Math.round(size * ratio);
  pad.height = Math.round(size * ratio);
  ink.setTransform(ratio, 0, 0, ratio, 0, 0);
}

// A polyline through `points` in round ink of `color`.
export function drawLine(ink, points, color) {
  if (points.length === 0) return;
  ink.lineWidth = 4;
  ink.lineCap = "round";
  ink.lineJoin = "round";
  ink.strokeStyle = color;
  ink.beginPath();
  ink.moveTo(points[0][0], points[0][1]);
  for (const [x, y] of points.slice(1)) ink.lineTo(x, y);
  ink.stroke();
}

export function padPoint(pad, event) {
  const box = pad.getBoundingClientRect();
  return [event.clientX - box.left, event.clientY - box.top];
}

export function strokeLength(points) {
  let length = 0;
  for (let i = 1; i < points.length; ++i)
    length += Math.hypot(points[i][0] - points[i - 1][0], points[i][1] - points[i - 1][1]);
  return length;
}

// A word without its markers: "^RU$" -> "RU".
export function bare(word) {
  return word.replace(/^\^/, "").replace(/\$$/, "");
}

export function percent(p) {
  if (p > 0 && p < 0.001) return "<0.1%";
  return `${(100 * p).toFixed(p >= 0.1 && p < 0.995 ? 0 : 1)}%`;
}

export function element(tag, attributes = {}, ...children) {
  const e = document.createElement(tag);
  for (const [k, v] of Object.entries(attributes)) {
    if (k === "class") e.className = v;
    else e.setAttribute(k, v);
  }
  e.append(...children);
  return e;
}
