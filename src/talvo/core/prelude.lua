-- Placeholder sandbox: replaced by the full prelude.
local G, pairs_ = getfenv(0), pairs
local keep = { _G = _G, pairs = pairs, ipairs = ipairs, type = type, error = error, sub = string.sub,
  tostr = tostring, tonum = tonumber, traceback = debug.traceback, getfenv = getfenv, setfenv = setfenv,
  setmetatable = setmetatable, flr = math.floor }
for k in pairs_(G) do G[k] = nil end
for k, v in pairs_(keep) do G[k] = v end
function init_rng() end
function lib_call(key, ...) local t = _G["_lib" .. key] if t then for _, f in pairs(t) do f(...) end end end
_lib_update = {}
