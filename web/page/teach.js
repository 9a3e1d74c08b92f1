// Teaching the service: strokes kept as examples of a chosen word, a
// correction after a decode, and a training with its progress and its
// figures before and after. Shown only when the backend keeps examples
// (a service started with --store).
const POLL_MS = 500;

const $ = (id) => document.getElementById(id);
const bare = (word) => word.replace(/^\^/, "").replace(/\$$/, "");
const share = (s) => `${(100 * s.accuracy).toFixed(1)}% (${s.correct}/${s.strokes})`;

function option(word) {
  const o = document.createElement("option");
  o.value = o.textContent = bare(word);
  return o;
}

export function createTeaching(backend) {
  let enabled = false;
  let lastPoints = null; // the stroke last decoded, which a correction keeps

  function showCounts(counts, words) {
    $("counts").replaceChildren(
      ...words.map((w) => {
        const li = document.createElement("li");
        li.dataset.word = bare(w);
        li.textContent = `${bare(w)}: ${counts[bare(w)] ?? 0}`;
        return li;
      }),
    );
  }

  async function refresh() {
    const info = await backend.info();
    showCounts(info.store?.words ?? {}, info.words);
    $("model-version").textContent = info.model?.version ?? 0;
  }

  async function keep(points, word, how) {
    try {
      const { id } = await backend.addExample(points, word);
      $("teach-status").textContent = `Kept as ${word} (${how}, example ${id}).`;
      await refresh();
    } catch (error) {
      $("teach-status").textContent = `Not kept: ${error.message}`;
    }
  }

  function showReport(state) {
    const r = state.report ?? {};
    if (state.state === "failed") {
      $("train-report").textContent = `Training failed: ${r.error}`;
      return;
    }
    const verdict = r.swapped
      ? `now serving model ${r.version}`
      : `not better: still serving model ${r.from_version}`;
    $("train-report").textContent =
      `On held-out examples: before ${share(r.before)}, after ${share(r.after)}; ` +
      `on words left out: before ${share(r.words_left_out.before)}, after ${share(r.words_left_out.after)}; ${verdict}. ` +
      `${r.examples} examples, ${r.seconds.toFixed(1)} s.`;
  }

  async function train() {
    $("train").disabled = true;
    $("train-report").textContent = "";
    const progress = $("train-progress");
    progress.hidden = false;
    progress.value = 0;
    try {
      await backend.startTraining();
      for (;;) {
        await new Promise((r) => setTimeout(r, POLL_MS));
        const state = await backend.training();
        progress.value = state.progress.fraction;
        $("train-step").textContent = state.progress.step;
        if (state.state !== "running") {
          showReport(state);
          document.body.dataset.training = state.state;
          break;
        }
      }
      await refresh();
    } catch (error) {
      $("train-report").textContent = `Could not train: ${error.message}`;
    } finally {
      $("train").disabled = false;
      progress.hidden = true;
      $("train-step").textContent = "";
    }
  }

  return {
    // With the service's info: shows the teaching controls if it keeps examples.
    start(info) {
      enabled = typeof backend.addExample === "function" && info.store !== undefined;
      $("teach").hidden = !enabled;
      if (!enabled) return;
      $("teach-word").replaceChildren(...info.words.map(option));
      $("correct-word").replaceChildren(...info.words.map(option));
      showCounts(info.store.words ?? {}, info.words);
      $("model-version").textContent = info.model?.version ?? 0;
      $("train").addEventListener("click", train);
      $("correct").addEventListener("click", () => {
        if (lastPoints) keep(lastPoints, $("correct-word").value, "a correction");
      });
    },
    // A stroke has ended: in teach mode it is kept as the chosen word.
    strokeEnded(points) {
      if (enabled && $("teach-mode").checked) keep(points, $("teach-word").value, "taught");
    },
    // A stroke was decoded: offer to correct it.
    decoded(points, result) {
      if (!enabled) return;
      lastPoints = points;
      $("correction").hidden = false;
      const others = [...$("correct-word").options].find((o) => o.value !== bare(result.word));
      if (others) $("correct-word").value = others.value;
    },
  };
}
