// The drawing page's backend without a server: the decoder runs in the page,
// compiled to WebAssembly. Same interface as the service's backend; points
// come in screen coordinates (y down). The module loads in the background:
// every method waits for it, and fails with its error if it could not load.
//
//   const backend = createBackend();
//   await backend.decode([[10, 10], [60, 12], [62, -40]], { top: 3 });
//   await backend.loadDictionary(await file.text());  // a visitor's own dictionary
import { createVantrel } from "./vantrel/index.js";

const bundledDictionary = new URL("./pen_dict.txt", import.meta.url);

export function createBackend({ dictionaryText } = {}) {
  const loaded = (async () => {
    const vantrel = await createVantrel();
    const text = dictionaryText ?? (await fetchText(bundledDictionary));
    return { vantrel, decoder: vantrel.Decoder.fromText(text) };
  })();
  loaded.catch(() => {});  // reported by the first call that needs it
  const decoder = async () => (await loaded).decoder;

  return {
    async info() {
      const { words, checksum, settings, version } = (await decoder()).info();
      return { words, checksum, settings, version };
    },
    async live(points, { top = 3 } = {}) {
      return { guesses: (await decoder()).live(points, { top, yDown: true }) };
    },
    async decode(points, { top = 5, reject } = {}) {
      return (await decoder()).decode(points, { top, reject, yDown: true, positionWeights: false });
    },
    async render(points) {
      return (await decoder()).renderSvg(points, { yDown: true });
    },
    // Decodes with the words of `text` from now on and answers info(); a bad
    // dictionary throws its error and leaves the one in use.
    async loadDictionary(text) {
      const session = await loaded;
      const next = session.vantrel.Decoder.fromText(text);
      session.decoder.free();
      session.decoder = next;
      return this.info();
    },
  };
}

async function fetchText(url) {
  const response = await fetch(url);
  if (!response.ok) throw new Error(`${url}: ${response.status} ${response.statusText}`);
  return response.text();
}
