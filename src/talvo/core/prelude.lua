-- Talvo prelude: the sandbox and the engine's own Lua functions.

-- The library functions scripts keep, under the names they know them by.
local keep = {
  _G = _G,
  ipairs = ipairs,
  pairs = pairs,
  type = type,
  unpack = unpack,
  error = error,
  traceback = debug.traceback,
  getfenv = getfenv,
  setfenv = setfenv,
  add = table.insert,
  deli = table.remove,
  concat = table.concat,
  sort = table.sort,
  getmetatable = getmetatable,
  setmetatable = setmetatable,
  rawset = rawset,
  rawget = rawget,
  chr = string.char,
  sub = string.sub,
  tostr = tostring,
  tonum = tonumber,
  find = string.find,
  match = string.match,
  sbs = string.gsub,
  format = string.format,
  bnot = bit.bnot,
  band = bit.band,
  bor = bit.bor,
  bxor = bit.bxor,
  shl = bit.lshift,
  shr = bit.arshift,
  lshr = bit.rshift,
  rotl = bit.rol,
  rotr = bit.ror,
  abs = math.abs,
  flr = math.floor,
  sqrt = math.sqrt,
  max = math.max,
  min = math.min,
}

-- Private copies: scripts can neither reach nor replace them.
local byte, insert, getinfo, gmatch, bit, raise = string.byte, table.insert, debug.getinfo, string.gmatch, bit, error
local floor, fabs, fsqrt = math.floor, math.abs, math.sqrt
local each, G = pairs, getfenv(0)

for k in each(G) do G[k] = nil end
for k, v in each(keep) do G[k] = v end

-- The functions below reach the libraries through the private copies, except
-- where they name a global (type, tonum, ipairs, deli, all, bxor, rnd, _G,
-- pairs): that global is read at each call, so a script that replaces it
-- changes them.

-- Raises the argument error of the function that ran a check, positioned at
-- the line that called that function: the check and this function sit between.
-- Checks call it as a statement, never as a tail call, so these levels hold.
local function bad_argument(a, n, expected)
  local info = getinfo(3, "n")
  local name = info and info.name or "?"
  raise("bad argument #" .. n .. " to '" .. name .. "' (" .. expected .. " expected, got " .. type(a) .. ")", 4)
end

local function argtype(a, n, typ)
  if type(a) ~= typ then bad_argument(a, n, typ) end
end
G.argtype = argtype

-- Accepts numeric strings, like the engine's native functions.
local function num(a, n)
  local v = tonum(a)
  if v == nil then bad_argument(a, n, "number") end
  return v
end

-- Tables and strings

function add(t, v, i)
  argtype(t, 1, "table")
  if i == nil then
    insert(t, v)
  else
    insert(t, num(i, 3), v)
  end
end

function del(t, v)
  argtype(t, 1, "table")
  for i, e in ipairs(t) do
    if e == v then
      deli(t, i)
      return
    end
  end
end

-- Stands for "nothing returned yet", so a table whose first element is nil
-- yields nothing.
local none = {}

-- Compares the value last returned with the current slot before moving on, so
-- deleting the element just returned does not skip the one after it.
function all(t)
  argtype(t, 1, "table")
  local i, s = 1, none
  return function()
    if s == t[i] then i = i + 1 end
    s = t[i]
    return s
  end
end

function foreach(t, f)
  argtype(t, 1, "table")
  argtype(f, 2, "function")
  for v in all(t) do f(v) end
end

-- A pattern class body matching exactly the characters of sep: every character
-- other than a letter or digit is escaped, and a zero byte, which patterns
-- cannot hold literally, is written as %z.
local function literal_class(sep)
  local class = ""
  for c in gmatch(sep, ".") do
    local b = byte(c)
    if b == 0 then
      class = class .. "%z"
    elseif (b >= 48 and b <= 57) or (b >= 65 and b <= 90) or (b >= 97 and b <= 122) then
      class = class .. c
    else
      class = class .. "%" .. c
    end
  end
  return class
end

function split(s, sep)
  argtype(s, 1, "string")
  argtype(sep, 2, "string")
  -- An empty class is not a valid pattern; without separators s is one run.
  local pattern = sep == "" and "(.+)" or "([^" .. literal_class(sep) .. "]+)"
  local parts, n = {}, 0
  for run in gmatch(s, pattern) do
    n = n + 1
    parts[n] = run
  end
  return parts
end

function ord(s, i)
  return byte(s, i)
end

-- Maths; angles are in turns

-- atan(a) in turns, for |a| <= 1.
local function atan_turns(a)
  local m = fabs(a)
  return 0.125 * a - a * (m - 1) * (0.03894521457 + 0.01055197272 * m)
end

function atan2(x, y)
  x = num(x, 1)
  y = num(y, 2)
  if x >= 0 then
    if y >= 0 then
      if y < x then return atan_turns(y / x) end
      return 0.25 - atan_turns(x / y)
    end
    if -y < x then return atan_turns(y / x) end
    return -0.25 - atan_turns(x / y)
  end
  if y >= 0 then
    if y < -x then return atan_turns(y / x) + 0.5 end
    return 0.25 - atan_turns(x / y)
  end
  if y > x then return atan_turns(y / x) - 0.5 end
  return -0.25 - atan_turns(x / y)
end

local function cos_turns(a)
  local p = fabs(4 * (fabs(a) % 1) - 2) - 1
  local q = p * p
  local c = 1.5707963267948965580 * p - 0.64581411791873211126 * q * p
    + 0.079239255452774770561 * (q * q) * p - 0.0042214643289391062808 * (q * q * q) * p
  if c > 1 then return 1 end
  if c < -1 then return -1 end
  return c
end

function cos(a)
  return cos_turns(num(a, 1))
end

function sin(a)
  return cos_turns(num(a, 1) - 0.25)
end

function mid(a, b, c)
  a = num(a, 1)
  b = num(b, 2)
  if c == nil then c = 0 else c = num(c, 3) end
  if a > b then a, b = b, a end
  if c < a then return a end
  if c > b then return b end
  return c
end

function twv(a)
  return fabs(num(a, 1) % 1 - 0.5) * 4 - 1
end

function warp(a, b, n)
  a = num(a, 1)
  b = num(b, 2)
  if n == nil then return (b - a + 0.5) % 1 - 0.5 end
  n = num(n, 3)
  return (b - a + n / 2) % n - n / 2
end

function sqrdist(xa, ya, xb, yb)
  xa = num(xa, 1)
  ya = num(ya, 2)
  if xb == nil then return xa * xa + ya * ya end
  local dx, dy = num(xb, 3) - xa, num(yb, 4) - ya
  return dx * dx + dy * dy
end

function dist(xa, ya, xb, yb)
  xa = num(xa, 1)
  ya = num(ya, 2)
  if xb == nil then return fsqrt(xa * xa + ya * ya) end
  local dx, dy = num(xb, 3) - xa, num(yb, 4) - ya
  return fsqrt(dx * dx + dy * dy)
end

function lerp(a, b, i)
  a = num(a, 1)
  b = num(b, 2)
  i = num(i, 3)
  return (1 - i) * a + i * b
end

function sqr(a)
  a = num(a, 1)
  return a * a
end

function cub(a)
  a = num(a, 1)
  return a * a * a
end

function pow(a, b)
  a = num(a, 1)
  b = num(b, 2)
  return a ^ b
end

function round(a)
  return floor(num(a, 1) + 0.5)
end

function ceil(a)
  return -floor(-num(a, 1))
end

function sgn(a)
  if num(a, 1) < 0 then return -1 end
  return 1
end

-- Random generator: a five-word xorshift of the prelude's own, in the bit
-- library's signed 32-bit words.

local tobit, lshift, rshift, bxor_, band_ = bit.tobit, bit.lshift, bit.rshift, bit.bxor, bit.band
local x, y, z, w, v = tobit(123456789), tobit(362436069), tobit(521288629), tobit(88675123), tobit(886756453)
local sri, sti = 0, 0
local from_2_31 = 1 / 2147483648

local function seed(s)
  x = tobit(s)
  y = bxor_(362436069, bxor_(x, lshift(x, 3)))
  z = bxor_(521288629, bxor_(x, lshift(x, 5)))
  w = bxor_(88675123, bxor_(x, lshift(x, 7)))
  v = bxor_(886756453, bxor_(x, lshift(x, 11)))
end

local function draw()
  local t = bxor_(x, rshift(x, 7))
  x, y, z, w = y, z, w, v
  v = bxor_(bxor_(v, lshift(v, 6)), bxor_(t, lshift(t, 13)))
  -- The product is a double; band reduces it as the bit library reduces any
  -- number, which beyond 2^53 is not the product's exact low bits.
  return band_((y * 2 + 1) * v, 0x7fffffff)
end

local srand

-- t and rawtime are engine functions, registered before this is called.
function init_rng()
  sti = bxor_(floor(t() * 1000), rawtime())
  srand()
end

srand = function(s)
  if s == nil then
    sri = sri + 1
    seed(bxor(rnd(), bxor(sti, bxor(sri, lshift(sri, 17)))))
  else
    seed(num(s, 1))
  end
end
G.srand = srand

function rnd(n)
  if not n then return draw() end
  if type(n) == "table" then return n[draw() % #n + 1] end
  n = num(n, 1)
  return draw() * from_2_31 * n
end

function irnd(n)
  n = num(n, 1)
  if n == 0 then n = 1 end
  return floor(draw() % n)
end

-- Library hooks: the script host calls lib_call after every hook it calls.

_lib_init = {}
_lib_update = {}
_lib_draw = {}
_lib_window_resize = {}
_lib_window_focus = {}

function lib_call(key, ...)
  local hooks = _G["_lib" .. key]
  if hooks ~= nil then
    for _, f in pairs(hooks) do f(...) end
  end
end
