-- Hello from Talvo: catch the gems! Steer the ball with the arrow keys or
-- WASD, a controller's stick or pad, or hold the mouse button where it should
-- go. Each gem adds a point and a second to the clock; when the clock runs
-- out, press space (or the controller's A or start) to play again. Escape
-- (or the controller's back button) quits.
-- Run with the argument "screenshot" to save "screenshot.png" beside the game
-- after three seconds and quit.
local W, H = 160, 90
local screenshot = false
for i = 1, 16 do
  if EXE_ARGS and EXE_ARGS[i] == "screenshot" then screenshot = true end
end

local SPEED = 70  -- pixels per second
local ball, gem = {}, {}
local score, best, clock = 0, 0, 0

local function place_gem()
  repeat
    gem.x, gem.y = 8 + irnd(W - 16), 20 + irnd(H - 28)
  until dist(gem.x, gem.y, ball.x, ball.y) > 30
  gem.born = t()
end

local function new_round()
  ball.x, ball.y = W / 2, H / 2 + 6
  score, clock = 0, 20
  place_gem()
end

function _init()
  log("Hello from Talvo!")
  newwin("hello", W, H, 4)  -- 640 x 360, scaled by whole numbers when resized
  palette("sweetie16")
  fpslimit(60)
  controls([[
left  > k:left,  k:a, c:dpad:left,  c:lstick:left
right > k:right, k:d, c:dpad:right, c:lstick:right
up    > k:up,    k:w, c:dpad:up,    c:lstick:up
down  > k:down,  k:s, c:dpad:down,  c:lstick:down
steer > m:lb
again > k:space, k:return, c:a, c:start
leave > k:escape, c:back
]])
  defbtn("px", 0, "m:x")
  defbtn("py", 0, "m:y")
  new_round()
end

function _ctrlr_connect(n)
  log("Controller " .. n .. " joined: " .. ctrlr("name", n))
end

function _update()
  if screenshot and t() >= 3 then
    srfshot("screenshot")
    stop()
    return
  end
  if btnp("leave") then quit() return end
  local d = dt()
  if clock <= 0 then
    if btnp("again") then new_round() end
    return
  end
  clock = clock - d
  -- Analogue sticks push as far as they are tilted; keys push fully.
  local dx, dy = btnv("right") - btnv("left"), btnv("down") - btnv("up")
  if btn("steer") then
    local tx, ty = btnv("px") - ball.x, btnv("py") - ball.y
    local len = sqrt(tx * tx + ty * ty)
    if len > 1 then dx, dy = tx / len, ty / len end
  end
  ball.x = mid(5, ball.x + dx * SPEED * d, W - 6)
  ball.y = mid(21, ball.y + dy * SPEED * d, H - 6)
  if dist(ball.x, ball.y, gem.x, gem.y) < 8 then
    score, clock = score + 1, clock + 1
    best = max(best, score)
    rumble(0, 0.3, 0.6, 0.12)
    place_gem()
  end
end

local function centred(text, y, colour)
  local x = flr((W - strwidth(text)) / 2)
  print(text, x + 1, y + 1, 0)
  print(text, x, y, colour)
end

function _draw()
  local now = t()
  -- A slow plasma of the palette's blues and greens...
  for y = 16, H - 1 do
    for x = 0, W - 1 do
      local v = sin(x / 96 + now * 0.13) + sin(y / 64 - now * 0.11) + sin((x + y) / 128 + now * 0.07)
      pset(x, y, 6 + flr((v + 3) * 1.5) % 6)
    end
  end
  rectfill(0, 0, W - 1, 15, 0)
  print("score " .. score, 4, 4, 12)
  local time_text = "time " .. max(0, flr(clock + 0.999))
  print(time_text, W - 4 - strwidth(time_text), 4, clock < 5 and 2 or 12)
  -- ...a gem that twinkles...
  local r = 3 + flr(sin((now - gem.born) * 2) + 1)
  circfill(gem.x, gem.y, r + 1, 0)
  circfill(gem.x, gem.y, r, 2)
  pset(gem.x - 1, gem.y - 1, 12)
  -- ...and the ball.
  circfill(ball.x, ball.y, 5, 3)
  circfill(ball.x - 2, ball.y - 2, 2, 4)
  if clock <= 0 then
    centred("time's up! " .. score .. (score == 1 and " gem" or " gems"), 36, 12)
    centred("best " .. best .. " - space to play again", 48, 12)
  elseif now < 4 then
    centred("catch the gems!", 36, 12)
  end
end
