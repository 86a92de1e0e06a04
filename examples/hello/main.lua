-- A small game that grows with the engine.
local frames = 0

function _init()
  log("Hello from Talvo!")
  fpslimit(60)
end

function _update()
  frames = frames + 1
  if frames == 120 then
    log("Two seconds of frames, " .. flr(fps()) .. " per second. Bye.")
    stop()
  end
end
