// Types of the vantrel package: the stroke decoder compiled to WebAssembly.

/** A pen point: `[x, y]` or `{x, y}`; y grows upwards unless `yDown` is set. */
export type Point = readonly [number, number] | { readonly x: number; readonly y: number };

/** Typed arrays of numbers (not BigInt64Array or BigUint64Array). */
export type NumberArray =
  | Float64Array | Float32Array | Int32Array | Uint32Array | Int16Array | Uint16Array
  | Int8Array | Uint8Array | Uint8ClampedArray;

/**
 * A stroke: pen points, segment angles in radians, or a record with exactly
 * one of `points` (pairs, or a flat typed array x0, y0, x1, y1, ...) and `angles`.
 * A bare typed array may hold either: give the option `kind` to say which.
 */
export type Stroke =
  | readonly Point[]
  | readonly number[]
  | NumberArray
  | { readonly points: readonly Point[] | NumberArray }
  | { readonly angles: readonly number[] | NumberArray };

/** The model's settings; each one left out keeps the standard model's value. */
export interface Settings {
  sigma?: number;
  advance_root?: number;
  advance?: number;
  /** Points kept along the stroke, from 2 to 10000. */
  resample?: number;
}

/** What a stroke holds: pen points or angles. */
export type StrokeKind = "points" | "angles";

export interface ShapeOptions {
  /**
   * What the stroke holds. A bare typed array is read as flat points
   * x0, y0, x1, y1, ... with "points", as angles with "angles"; left out, as
   * angles. For other strokes it must agree with what they hold.
   */
  kind?: StrokeKind;
  /** Points are screen coordinates (y grows downwards). */
  yDown?: boolean;
  /** Points kept along the stroke; the model's when left out. */
  resample?: number;
}

export interface DecodeOptions extends ShapeOptions {
  /** Rank this many words (0: none). */
  top?: number;
  /** Keep the best word's weight per sample and position (default true). */
  positionWeights?: boolean;
  /** Set `rejected` when the best word's probability is below this, in [0, 1]. */
  reject?: number;
}

export interface WordProbability {
  /** The marked word, "^RU$". */
  word: string;
  probability: number;
}

export interface DecodeResult {
  word: string;
  probability: number;
  /** One symbol per sample, "^RRUU$". */
  labels: string;
  /** Best first; present when `top` > 0. */
  top?: WordProbability[];
  /** positionWeights[t][p]: the best word's combined weight at sample t and position p. */
  positionWeights?: number[][];
  /** False when the stroke is too short for every word; every probability is then 0. */
  fits: boolean;
  /** Present when `reject` was given. */
  rejected?: boolean;
}

export interface LiveGuess {
  word: string;
  /** P(word | the stroke so far, the word possibly unfinished). */
  probability: number;
  /** The position in the marked word the stroke most probably is at (0 is "^"). */
  letter: number;
}

export interface DecoderInfo {
  /** The dictionary's distinct words, marked, in file order. */
  words: string[];
  checksum: string;
  settings: Required<Settings>;
  version: string;
  /** Set when the model was fitted on another dictionary. */
  warning: string | null;
}

export declare class Decoder {
  private constructor();
  /**
   * A decoder for a dictionary's text (a count, then word weight pairs) and,
   * optionally, a model file's JSON text or an object of settings.
   * Throws an Error with the command line's message for bad input.
   */
  static fromText(dictionaryText: string, model?: string | Settings): Decoder;
  decode(stroke: NumberArray, options: DecodeOptions & { kind: StrokeKind }): DecodeResult;
  /** @deprecated A bare typed array is read as angles: say so with `kind: "angles"`, or give `kind: "points"`. */
  decode(stroke: NumberArray, options?: DecodeOptions | null): DecodeResult;
  decode(stroke: Stroke, options?: DecodeOptions | null): DecodeResult;
  /** The most probable words for a stroke still being drawn, best first. */
  live(strokeSoFar: NumberArray, options: ShapeOptions & { top?: number; kind: StrokeKind }): LiveGuess[];
  /** @deprecated A bare typed array is read as angles: say so with `kind: "angles"`, or give `kind: "points"`. */
  live(strokeSoFar: NumberArray, options?: (ShapeOptions & { top?: number }) | null): LiveGuess[];
  live(strokeSoFar: Stroke, options?: (ShapeOptions & { top?: number }) | null): LiveGuess[];
  /** The decoded stroke as SVG, as `vantrel-tool render` draws it. */
  renderSvg(stroke: NumberArray, options: ShapeOptions & { kind: StrokeKind }): string;
  /** @deprecated A bare typed array is read as angles: say so with `kind: "angles"`, or give `kind: "points"`. */
  renderSvg(stroke: NumberArray, options?: ShapeOptions | null): string;
  renderSvg(stroke: Stroke, options?: ShapeOptions | null): string;
  info(): DecoderInfo;
  /** Releases the decoder's memory now; it is also released when the decoder is collected. */
  free(): void;
  /** free(): `using decoder = Decoder.fromText(...)` frees it at the end of the block. */
  [Symbol.dispose](): void;
}

export interface CharacterCandidate {
  char: string;
  words: string[];
  probability: number;
}

/** What `vantrel-tool decode --characters --format json` prints. */
export interface CharacterResult {
  /** The best character; null when none fits (then every probability is 0). */
  char: string | null;
  probability: number;
  words: string[];
  /** Each stroke's own decoded word, its posterior and labels. */
  strokes: { word: string; probability: number; labels: string }[];
  top?: CharacterCandidate[];
  fits?: false;
}

export interface CharacterOptions {
  /** Characters to rank (5 unless said). */
  top?: number;
}

export declare class CharacterDecoder {
  private constructor();
  /**
   * A decoder for a character table's text (name<TAB>stroke words a line,
   * optionally with a weight) and, optionally, a model file's JSON text.
   */
  static fromText(tableText: string, model?: string): CharacterDecoder;
  /** Among the characters of exactly these strokes. */
  decode(strokes: Stroke[], options?: CharacterOptions | null): CharacterResult;
  /** Among the characters that start with these strokes. */
  candidates(strokes: Stroke[], options?: CharacterOptions | null): CharacterResult;
  /** Adds a stroke to the kept drawing. */
  addStroke(stroke: Stroke): void;
  undoStroke(): void;
  clearStrokes(): void;
  readonly strokeCount: number;
  /** The kept drawing's candidates, or with complete the characters of exactly its strokes. */
  current(options?: (CharacterOptions & { complete?: boolean }) | null): CharacterResult;
  info(): { characters: number; strokeWords: string[] };
  free(): void;
  [Symbol.dispose](): void;
}

export interface Vantrel {
  Decoder: typeof Decoder;
  CharacterDecoder: typeof CharacterDecoder;
  /**
   * A decoder for the length of `use(decoder)`: freed when `use` returns,
   * throws, or the promise it returns settles.
   */
  withDecoder<T>(dictionaryText: string, use: (decoder: Decoder) => T): T;
  withDecoder<T>(dictionaryText: string, model: string | Settings | undefined, use: (decoder: Decoder) => T): T;
  /** Bytes the module's allocator holds. */
  heapBytesInUse(): number;
}

/** Loads the WebAssembly module; `options` go to it (say `locateFile`). */
export declare function createVantrel(options?: Record<string, unknown>): Promise<Vantrel>;
export default createVantrel;
