-- wrk script for bench/serve_load.sh: POST /v1/decode with the strokes of
-- BODIES (one JSON body a line), every tenth request a body cut short.
-- Each answer is checked: a cut body must get 400 and a JSON error, a
-- whole one 200 and exactly the line of EXPECTED (batch's output for the
-- same strokes, numbered as one-line files are), found by the stroke's id.
local bodies, expected = {}, {}
local counter, sent = 0, {}
local good, malformed, wrong = 0, 0, 0

local function read_lines(path)
  local lines = {}
  for line in io.lines(path) do lines[#lines + 1] = line end
  return lines
end

function setup(thread)
  threads = threads or {}
  threads[#threads + 1] = thread
end

function init(args)
  bodies = read_lines(os.getenv("BODIES"))
  for _, line in ipairs(read_lines(os.getenv("EXPECTED"))) do
    local id = line:match('"id":(%d+)')
    expected[id] = line:gsub('^{"line":%d+,', '{"line":1,', 1) .. "\n"
  end
end

function request()
  counter = counter + 1
  local body = bodies[(counter % #bodies) + 1]
  local cut = counter % 10 == 0
  if cut then body = body:sub(1, math.floor(#body / 2)) end
  -- Without pipelining each connection waits for its answer, but answers
  -- of different connections interleave: the kind goes by the body itself.
  return wrk.format("POST", "/v1/decode", { ["Content-Type"] = "application/json" }, body)
end

function response(status, headers, body)
  local id = body:match('"id":(%d+)')
  if status == 400 and body:find('^{"error":') then
    malformed = malformed + 1
  elseif status == 200 and id and expected[id] == body then
    good = good + 1
  else
    wrong = wrong + 1
    if wrong <= 3 then io.stderr:write("unexpected answer " .. status .. ": " .. body:sub(1, 200) .. "\n") end
  end
  wrk.thread:set("good", good)
  wrk.thread:set("malformed", malformed)
  wrk.thread:set("wrong", wrong)
end

function done(summary, latency, requests)
  local g, m, w = 0, 0, 0
  for _, t in ipairs(threads) do
    g = g + (tonumber(t:get("good")) or 0)
    m = m + (tonumber(t:get("malformed")) or 0)
    w = w + (tonumber(t:get("wrong")) or 0)
  end
  local seconds = summary.duration / 1e6
  local e = summary.errors
  io.write(string.format("answers: %d good (200, as batch), %d malformed (400), %d wrong\n", g, m, w))
  io.write(string.format("transport errors: connect %d, read %d, write %d, timeout %d, status %d\n",
    e.connect, e.read, e.write, e.timeout, e.status))
  io.write(string.format("good strokes/s: %.1f\n", g / seconds))
  io.write(string.format("latency ms: p50 %.2f, p90 %.2f, p99 %.2f, max %.2f\n", latency:percentile(50) / 1000,
    latency:percentile(90) / 1000, latency:percentile(99) / 1000, latency.max / 1000))
  io.write(string.format("RESULT good=%d malformed=%d wrong=%d errors=%d\n", g, m, w,
    e.connect + e.read + e.write + e.timeout))
end
