-- Brindle showcase: shapes, text and an image on the display list, animated every frame,
-- reacting to clicks and keys.
local Media = Lib.Media
local Display, Text = Media.Display, Media.Text
local stage = Display.stage

-- A gradient sky and a ground, drawn once.
local background = Display.Shape.new()
local box = Media.Geom.Matrix.new()
box:createGradientBox(stage.stageWidth, stage.stageHeight, math.pi / 2, 0, 0)
background.graphics:beginGradientFill("linear", { 0x87CEEB, 0xFFFFFF }, { 1, 1 }, { 0, 255 }, box)
background.graphics:drawRect(0, 0, stage.stageWidth, stage.stageHeight)
background.graphics:endFill()
background.graphics:beginFill(0x6AA84F)
background.graphics:drawRect(0, stage.stageHeight - 120, stage.stageWidth, 120)
background.graphics:endFill()
stage:addChild(background)

-- The image, loaded from the project.
local sun = Display.Bitmap.new(Display.BitmapData._.fromBytes(Lib.Project.getBytes("/sun.png")))
sun.x, sun.y = 640, 40
stage:addChild(sun)

-- A title.
local title = Text.TextField.new()
title.defaultTextFormat = Text.TextFormat.new("DejaVu Sans", 28, 0x1F3A5F, true)
title.autoSize = "left"
title.text = "Brindle showcase"
title.x, title.y = 24, 20
stage:addChild(title)

local hint = Text.TextField.new()
hint.defaultTextFormat = Text.TextFormat.new("DejaVu Sans", 14, 0x333333)
hint.autoSize = "left"
hint.text = "Click a shape to change its colour. Arrow keys move the square."
hint.x, hint.y = 24, 64
stage:addChild(hint)

-- Shapes: a spinning star, a bouncing ball and a square the keys move.
local function star(g, color)
  g:clear()
  g:lineStyle(3, 0x222222, 1, false, "normal", "round", "round")
  g:beginFill(color)
  for i = 0, 10 do
    local r = (i % 2 == 0) and 50 or 22
    local a = -math.pi / 2 + i * math.pi / 5
    if i == 0 then g:moveTo(r * math.cos(a), r * math.sin(a)) else g:lineTo(r * math.cos(a), r * math.sin(a)) end
  end
  g:endFill()
end

local colors = { 0xF1C232, 0xE06666, 0x6FA8DC, 0x93C47D, 0x8E7CC3 }
local starColor = 1
local starSprite = Display.Sprite.new()
star(starSprite.graphics, colors[starColor])
starSprite.x, starSprite.y = 200, 260
starSprite.buttonMode = true
stage:addChild(starSprite)

local ball = Display.Sprite.new()
local function paintBall(color)
  ball.graphics:clear()
  ball.graphics:beginFill(color)
  ball.graphics:drawCircle(0, 0, 30)
  ball.graphics:endFill()
end
local ballColor = 3
paintBall(colors[ballColor])
ball.x, ball.y = 420, 200
stage:addChild(ball)

local square = Display.Sprite.new()
square.graphics:lineStyle(2, 0x000000)
square.graphics:beginFill(0xFFFFFF, 0.8)
square.graphics:drawRoundRect(-30, -30, 60, 60, 16, 16)
square.graphics:endFill()
square.x, square.y = 600, 380
stage:addChild(square)

local Events = Media.Events
starSprite:addEventListener(Events.MouseEvent.CLICK, function()
  starColor = starColor % #colors + 1
  star(starSprite.graphics, colors[starColor])
end)
ball:addEventListener(Events.MouseEvent.CLICK, function()
  ballColor = ballColor % #colors + 1
  paintBall(colors[ballColor])
end)
stage:addEventListener(Events.KeyboardEvent.KEY_DOWN, function(e)
  local step = 12
  if e.keyCode == 37 then square.x = square.x - step
  elseif e.keyCode == 39 then square.x = square.x + step
  elseif e.keyCode == 38 then square.y = square.y - step
  elseif e.keyCode == 40 then square.y = square.y + step end
end)

local t = 0
stage:addEventListener(Events.Event.ENTER_FRAME, function()
  t = t + 1
  starSprite.rotation = starSprite.rotation + 2
  ball.y = 220 - math.abs(math.sin(t / 20)) * 120
end)

print("showcase running")
