-- Hello from Talvo: a window, a palette, a little animation and some text.
-- Run with the argument "screenshot" to save "screenshot.png" beside the game
-- after three seconds and quit.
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
  -- ...under a ball bouncing across the screen...
  local bx = W / 2 + cos(now * 0.21) * (W / 2 - 12)
  local by = H - 12 - abs(sin(now * 0.37)) * (H - 24)
  circfill(bx, by, 7, 3)
  circfill(bx - 2, by - 2, 3, 4)
  -- ...and a greeting with a shadow.
  local text = "hello from talvo!"
  local x = flr((W - strwidth(text)) / 2)
  print(text, x + 1, 9, 0)
  print(text, x, 8, 12)
end
