-- wrk: one kind of request, the page of 50 (or 20) at a number spread over
-- the log: QV_KIND=list (the list page) or api (the API's list of 50).
local first = tonumber(os.getenv("QV_FIRST") or "1001")
local count = tonumber(os.getenv("QV_COUNT") or "1000")
local kind = os.getenv("QV_KIND") or "list"
request = function()
  local from = tostring(first + math.random(0, count - 1))
  if kind == "api" then
    return wrk.format("GET", "/api/v1/problems?order=number&limit=50&from=" .. from)
  end
  return wrk.format("GET", "/log/number?from=" .. from)
end
