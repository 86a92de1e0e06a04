-- Placeholder sandbox: replaced by the full prelude.
local keep = { _G = _G, pairs = pairs, ipairs = ipairs, type = type, error = error, sub = string.sub,
  tostr = tostring, tonum = tonumber }
local G = getfenv(0) for k in pairs(G) do G[k] = nil end
for k, v in pairs(keep) do _G[k] = v end
function init_rng() end
function lib_call(key, ...) local t = _G["_lib" .. key] if t then for _, f in pairs(t) do f(...) end end end
