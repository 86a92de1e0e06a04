-- Hello from Talvo: a window, a palette and a little animation drawn pixel by
-- pixel. Run with the argument "screenshot" to save "screenshot.png" beside
-- the game after three seconds and quit.
local W, H = 160, 90
local screenshot = false
for i = 1, 16 do
  if EXE_ARGS and EXE_ARGS[i] == "screenshot" then screenshot = true end
end

function _init()
  log("Hello from Talvo!")
  newwin("hello", W, H, 4)  -- 640 x 360, scaled by whole numbers when resized
  palette("sweetie16")
  fpslimit(60)
end

function _update()
  if screenshot and t() >= 3 then
    srfshot("screenshot")
    stop()
  end
end

function _draw()
  local now = t()
  -- A slow plasma of the palette's blues and greens...
  for y = 0, H - 1 do
    for x = 0, W - 1 do
      local v = sin(x / 96 + now * 0.13) + sin(y / 64 - now * 0.11) + sin((x + y) / 128 + now * 0.07)
      pset(x, y, 6 + flr((v + 3) * 1.5) % 6)
    end
  end
  -- ...under a ball bouncing across the screen.
  local bx = W / 2 + cos(now * 0.21) * (W / 2 - 12)
  local by = H - 12 - abs(sin(now * 0.37)) * (H - 24)
  for y = flr(by) - 8, flr(by) + 8 do
    for x = flr(bx) - 8, flr(bx) + 8 do
      local d = (x - bx) ^ 2 + (y - by) ^ 2
      if d < 64 then pset(x, y, d < 20 and 4 or 3) end
    end
  end
end
