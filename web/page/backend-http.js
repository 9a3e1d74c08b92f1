// The page's backend over HTTP: the decoding service's endpoints on the
// same origin. Points arrive in screen coordinates (y down) and are sent
// as the service reads strokes: y up, unless it was started with --y-down.
//
//   const backend = createBackend();
//   const { guesses } = await backend.live([[10, 10], [40, 12]], { top: 3 });

async function call(path, init) {
  const response = await fetch(path, init);
  if (!response.ok) {
    let message = `${response.status} ${response.statusText}`;
    try {
      message = (await response.json()).error ?? message;
    } catch {
      // not JSON: keep the status line
    }
    throw new Error(message);
  }
  return response;
}

function post(path, body) {
  return call(path, {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify(body),
  });
}

export function createBackend() {
  let serviceYDown = false; // as /v1/info says, once asked
  const yUp = (points) => (serviceYDown ? points : points.map(([x, y]) => [x, -y]));
  return {
    async info() {
      const info = await (await call("/v1/info")).json();
      serviceYDown = info.settings?.y_down === true;
      return info;
    },
    async live(points, { top = 3 } = {}) {
      return (await post("/v1/live", { points: yUp(points), top })).json();
    },
    async decode(points, { top = 5, reject } = {}) {
      const body = { points: yUp(points), top };
      if (reject !== undefined && reject !== null) body.reject = reject;
      return (await post("/v1/decode", body)).json();
    },
    // Candidates for a drawing of several strokes: among the characters
    // that start with them, or (`complete`) that have exactly these strokes.
    async characters(strokes, { top = 8, complete = false } = {}) {
      return (await post(complete ? "/v1/decode" : "/v1/live", { strokes: strokes.map(yUp), top })).json();
    },
    async render(points) {
      return (await post("/v1/render", { points: yUp(points) })).text();
    },
    // A service started with --store keeps examples and trains on them.
    async addExample(points, word) {
      return (await post("/v1/examples", { word, points: yUp(points) })).json();
    },
    async startTraining({ force = false } = {}) {
      return (await post("/v1/train", force ? { force } : {})).json();
    },
    async training() {
      return (await call("/v1/train")).json();
    },
  };
}
