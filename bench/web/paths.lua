-- wrk: each request a list page in one of the seven orders (at a locator
-- value spread over the log) or a problem page, in turn.
local orders = {"number", "status", "priority", "dept", "opendate", "assignto", "reqdcomp"}
local first = tonumber(os.getenv("QV_FIRST") or "1001")
local count = tonumber(os.getenv("QV_COUNT") or "1000")
local depts = {"A", "E", "L", "M", "S"}
local n = 0
request = function()
  n = n + 1
  local k = n % 8
  local path
  if k == 0 then
    path = "/problems/" .. (first + math.random(0, count - 1))
  else
    local o = orders[k]
    local from = ""
    if o == "number" then from = tostring(first + math.random(0, count - 1))
    elseif o == "status" then from = (math.random(2) == 1) and "C" or "O"
    elseif o == "priority" then from = tostring(math.random(1, 10))
    elseif o == "dept" or o == "assignto" then from = depts[math.random(#depts)]
    else from = string.format("%04d-%02d-%02d", 2024, math.random(1, 12), math.random(1, 28)) end
    path = "/log/" .. o .. "?from=" .. from
  end
  return wrk.format("GET", path)
end
