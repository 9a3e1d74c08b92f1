// Starts `vantrel-tool serve` on a free loopback port and a headless
// Debian chromium that resolves no host but the loopback.
import { spawn, execFileSync } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import puppeteer from "puppeteer-core";

export const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
export const build = path.resolve(process.env.VANTREL_BUILD ?? path.join(root, "build"));
export const tool = path.join(build, "vantrel-tool");

// Resolves to { url, process } once serve prints the port it listens on.
// A null dictionary: none (serve --characters FILE in `extraArgs`).
export function startServe(dictionary, extraArgs = []) {
  const positional = dictionary === null ? [] : [dictionary];
  const child = spawn(tool, ["serve", ...positional, "--port", "0", "--quiet", ...extraArgs], {
    stdio: ["ignore", "pipe", "pipe"],
  });
  let stderr = "";
  child.stderr.on("data", (d) => (stderr += d));
  return new Promise((resolve, reject) => {
    let out = "";
    child.stdout.on("data", (d) => {
      out += d;
      const m = out.match(/listening on (http:\/\/127\.0\.0\.1:\d+\/)/);
      if (m) resolve({ url: m[1], process: child, stderr: () => stderr });
    });
    child.on("exit", (code) => reject(new Error(`serve exited with ${code} before listening: ${stderr}`)));
  });
}

// Sends SIGTERM and resolves to the exit status.
export function stopServe(server) {
  return new Promise((resolve) => {
    server.process.on("exit", (code, signal) => resolve(code ?? signal));
    server.process.kill("SIGTERM");
  });
}

export async function launchBrowser() {
  const profile = mkdtempSync(path.join(tmpdir(), "vantrel-chromium-"));
  const args = [
    "--headless",
    "--disable-gpu",
    "--disable-quic",
    "--no-first-run",
    "--disable-background-networking",
    "--disable-component-update",
    "--disable-sync",
    "--disable-dev-shm-usage", // containers give /dev/shm little room
    `--user-data-dir=${profile}`,
    "--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1, EXCLUDE localhost",
  ];
  if (process.getuid?.() === 0) args.push("--no-sandbox");
  const browser = await puppeteer.launch({ executablePath: "/usr/bin/chromium", headless: true, args });
  return { browser, profile };
}

// Closes the browser, then removes its profile.
export async function closeBrowser({ browser, profile }) {
  await browser.close();
  rmSync(profile, { recursive: true, force: true, maxRetries: 5 });
}

// `vantrel-tool decode` of a JSON stroke, as its JSON result.
export function decodeWithTool(dictionary, strokeFile, top) {
  const out = execFileSync(tool, ["decode", dictionary, strokeFile, "--input", "json", "--format", "json", "--top", String(top)]);
  return JSON.parse(out.toString());
}
