// The drawing page's backend without a server: the decoder runs in the page,
// compiled to WebAssembly. Same interface as the service's backend; points
// come in screen coordinates (y down).
//
//   const backend = await createBackend();
//   await backend.decode([[10, 10], [60, 12], [62, -40]], { top: 3 });
//   await backend.loadDictionary(await file.text());  // a visitor's own dictionary
import { createVantrel } from "./vantrel/index.js";

const bundledDictionary = new URL("./pen_dict.txt", import.meta.url);

export async function createBackend({ dictionaryText } = {}) {
  const vantrel = await createVantrel();
  let decoder = vantrel.Decoder.fromText(dictionaryText ?? (await fetchText(bundledDictionary)));

  return {
    async info() {
      const { words, checksum, settings, version } = decoder.info();
      return { words, checksum, settings, version };
    },
    async live(points, { top = 3 } = {}) {
      return { guesses: decoder.live(points, { top, yDown: true }) };
    },
    async decode(points, { top = 3, reject } = {}) {
      return decoder.decode(points, { top, reject, yDown: true, positionWeights: false });
    },
    async render(points) {
      return decoder.renderSvg(points, { yDown: true });
    },
    // Decodes with the words of `text` from now on; a bad dictionary throws
    // and leaves the one in use.
    async loadDictionary(text) {
      const next = vantrel.Decoder.fromText(text);
      decoder.free();
      decoder = next;
      return this.info();
    },
  };
}

async function fetchText(url) {
  const response = await fetch(url);
  if (!response.ok) throw new Error(`${url}: ${response.status} ${response.statusText}`);
  return response.text();
}
