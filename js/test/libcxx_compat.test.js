// The stand-ins of js/src/libcxx_compat.h against the real thing: the check
// program built with the native C++ library and for WebAssembly with the
// stand-ins must print the same, line for line.
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync, spawnSync } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { root } from "./support.js";

// em++ runs on node, and the node here may not search Debian's module folder.
const env = { ...process.env, NODE_PATH: process.env.NODE_PATH ?? "/usr/share/nodejs" };
const have = (program) => spawnSync(program, ["--version"], { stdio: "ignore", env }).status === 0;
const skip = (!have("g++") && "no g++") || (!have("em++") && "no em++");

test("to_chars and from_chars for double: the stand-ins write and read as the library does", { skip, timeout: 240000 }, (t) => {
  const work = mkdtempSync(path.join(tmpdir(), "vantrel-compat-"));
  t.after(() => rmSync(work, { recursive: true, force: true }));
  const source = path.join(root, "js", "test", "libcxx_compat_check.cc");
  const run = (program, args) => execFileSync(program, args, { encoding: "utf8", maxBuffer: 1 << 26, env });
  run("g++", ["-std=c++20", "-O1", source, "-o", path.join(work, "native")]);
  run("em++", ["-std=c++20", "-O1", "-sSINGLE_FILE=1", "-sENVIRONMENT=node", "-include",
    path.join(root, "js", "src", "libcxx_compat.h"), source, "-o", path.join(work, "wasm.cjs")]);
  const native = run(path.join(work, "native"), []).split("\n");
  const wasm = run(process.execPath, [path.join(work, "wasm.cjs")]).split("\n");
  assert.equal(wasm.length, native.length);
  const differing = native.map((line, i) => [i + 1, line, wasm[i]]).filter(([, a, b]) => a !== b);
  assert.deepEqual(differing.slice(0, 10), [], `${differing.length} lines differ (line, native, stand-in)`);
});
