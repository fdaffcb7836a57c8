#!/usr/bin/python3
"""The web station as people meet it, in a real browser (headless Chromium
driven by Selenium): a delete asks first and is undone; an edit sent after
its session ended comes back after the log-in and is saved; a requester reports
a problem on a phone-sized window; no page is wider than a 390-pixel
window; the keyboard's highlight stays in view and turns the page at the
ends, while Enter on a link the keyboard reached follows that link; labels,
a skip link, visible focus and refused fields marked for assistive
technology (read from Chromium's accessibility tree); printing leaves out
the menu and the forms; the console holds no error. Screenshots of every
page at 390 and 1366 pixels are kept in the folder given.

  browser_people.py QVWEB QVLOG QVTOOL SCREENSHOT_DIR
Exits 77 (skipped) when the browser or its driver is missing.
"""
import base64
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import urllib.request

try:
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.by import By
    from selenium.webdriver.common.keys import Keys
    from selenium.webdriver.support.ui import Select
except ImportError:
    print("skipped: python3-selenium is not installed")
    sys.exit(77)

qvweb, qvlog, qvtool, shots = (os.path.realpath(a) for a in sys.argv[1:5])
if not (os.path.exists("/usr/bin/chromedriver") and shutil.which("chromium")):
    print("skipped: chromium or chromium-driver is not installed")
    sys.exit(77)

work = tempfile.mkdtemp(prefix="qvweb-people-")
data = os.path.join(work, "data")
users = os.path.join(work, "users")
web = None
browser = None
base = None


def fail(why):
    print("FAIL:", why)
    try:
        shot("failed")
    except Exception:
        pass
    sys.exit(1)


def poll(what, test, seconds=30):
    deadline = time.monotonic() + seconds
    while True:
        got = test()
        if got:
            return got
        if time.monotonic() > deadline:
            fail("waited in vain for " + what)
        time.sleep(0.05)


def shot(name):
    """The whole page (up to 4000 pixels down), as a person would scroll it."""
    try:
        size = browser.execute_cdp_cmd("Page.getLayoutMetrics", {})["cssContentSize"]
        width = max(size["width"], js("return window.innerWidth"))
        clip = {"x": 0, "y": 0, "width": width, "height": min(size["height"], 4000), "scale": 1}
        png = browser.execute_cdp_cmd("Page.captureScreenshot",
                                      {"format": "png", "captureBeyondViewport": True, "clip": clip})["data"]
        with open(os.path.join(shots, name + ".png"), "wb") as f:
            f.write(base64.b64decode(png))
    except Exception:
        browser.save_screenshot(os.path.join(shots, name + ".png"))


def page_shows(text):
    return poll("the browser to show " + text, lambda: text in browser.page_source, 20)


def js(script, *args):
    return browser.execute_script(script, *args)


def api(path, user="ann"):
    req = urllib.request.Request(base + path)
    req.add_header("Authorization", "Basic " + base64.b64encode((user + ":" + user + "-secret").encode()).decode())
    try:
        with urllib.request.urlopen(req, timeout=20) as r:
            return r.status, json.load(r)
    except urllib.error.HTTPError as e:
        return e.code, None


def start_web():
    global web, base
    web = subprocess.Popen([qvweb, data, "--listen", "127.0.0.1:0", "--users", users, "--access-log",
                            os.path.join(work, "access.log")], stderr=subprocess.PIPE, text=True)
    line = web.stderr.readline()
    m = re.search(r"http://127\.0\.0\.1:(\d+)/", line)
    if not m:
        fail("qvweb did not start: " + line)
    base = "http://127.0.0.1:%s" % m.group(1)


def log_in(name):
    browser.delete_all_cookies()
    browser.get(base + "/login")
    page_shows("Log in")
    browser.find_element(By.ID, "f-name").send_keys(name)
    browser.find_element(By.ID, "f-password").send_keys(name + "-secret")
    browser.find_element(By.ID, "login").click()
    page_shows("Log out")


def size(width, height):
    browser.set_window_size(width, height)
    poll("the window to be %d wide" % width, lambda: js("return window.innerWidth") <= width)


def not_wider(name):
    wide = js("return document.documentElement.scrollWidth")
    inner = js("return window.innerWidth")
    if wide > inner:
        shot(name + "-too-wide")
        fail("%s is %d pixels wide in a window of %d" % (name, wide, inner))


def ax_nodes():
    return browser.execute_cdp_cmd("Accessibility.getFullAXTree", {})["nodes"]


def ax_prop(node, name):
    for p in node.get("properties", []):
        if p["name"] == name:
            return p["value"].get("value")
    return None


try:
    os.makedirs(shots, exist_ok=True)
    subprocess.run([qvtool, "demo", data, "--problems", "60"], check=True, stdout=subprocess.DEVNULL, timeout=60)
    for name, role in (("ann", "staff"), ("rob", "requester")):
        subprocess.run([qvweb, "passwd", users, name, "--role", role], input=name + "-secret\n", text=True,
                       capture_output=True, check=True, timeout=60)
    start_web()

    options = webdriver.ChromeOptions()
    for o in ("--headless=new", "--no-sandbox", "--disable-dev-shm-usage", "--window-size=1366,900",
              "--force-device-scale-factor=1"):
        options.add_argument(o)
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    browser = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
    browser.set_page_load_timeout(30)
    log_in("ann")

    # Delete asks, names the problem, and is undone from the page it leads to.
    status, found = api("/api/v1/problems?order=status&status=O&limit=1")
    if status != 200 or not found["problems"]:
        fail("no open problem to delete")
    n = str(found["problems"][0]["number"])
    before = found["problems"][0]
    browser.get(base + "/problems/" + n)
    page_shows("Problem " + n)
    browser.find_element(By.ID, "delete").click()
    page_shows("Delete problem %s?" % n)
    if before["description"] not in browser.page_source:
        fail("the question does not name the problem's description")
    shot("people-1366-delete-question")
    if api("/api/v1/problems/" + n)[0] != 200:
        fail("asking deleted the problem")
    browser.find_element(By.ID, "confirm-delete").click()
    page_shows("Problem %s was deleted." % n)
    if api("/api/v1/problems/" + n)[0] != 404:
        fail("the problem is still there after the delete")
    shot("people-1366-deleted")
    browser.find_element(By.ID, "undo").click()
    page_shows("is back as it was before its delete")
    status, after = api("/api/v1/problems/" + n)
    if after != before:
        fail("the undo did not put the problem back as it was: %s != %s" % (after, before))
    if "(qvweb restored)" not in browser.page_source:
        fail("the history does not show the restore")
    shot("people-1366-restored")

    # Close, then its undo.
    browser.find_element(By.ID, "close").click()
    page_shows("Problem %s was closed." % n)
    browser.find_element(By.ID, "undo").click()
    page_shows("Problem %s is open again." % n)

    # The session ends while a change is typed (the browser has lost its
    # cookie, as after an expiry): Save leads to the log-in, which says why,
    # and after it the form comes back filled and is saved from there.
    browser.get(base + "/problems/1010/edit")
    page_shows("Change problem 1010")
    desc = browser.find_element(By.ID, "f-description")
    desc.clear()
    desc.send_keys("Typed as the session ended")
    browser.delete_cookie("qvsession")
    browser.find_element(By.ID, "save").click()
    page_shows("What you typed is kept")
    shot("people-1366-session-ended")
    browser.find_element(By.ID, "f-name").send_keys("ann")
    browser.find_element(By.ID, "f-password").send_keys("ann-secret")
    browser.find_element(By.ID, "login").click()
    page_shows("here it is as you typed it")
    if browser.find_element(By.ID, "f-description").get_attribute("value") != "Typed as the session ended":
        fail("the kept form does not hold what was typed")
    browser.find_element(By.ID, "save").click()
    page_shows("Saved.")
    if api("/api/v1/problems/1010")[1]["description"] != "TYPED AS THE SESSION ENDED":
        fail("the kept edit was not saved")

    # The keyboard in a short window: the highlight stays in view, Down on
    # the last row turns the page, Up on the first turns back to the last row.
    size(1366, 500)
    browser.get(base + "/")
    page_shows("Problem Log By Number")
    body = browser.find_element(By.TAG_NAME, "body")

    def bar_in_view():
        return js("var r = document.querySelector('tr.bar').getBoundingClientRect();"
                  "return r.top >= -1 && r.bottom <= window.innerHeight + 1;")

    rows = len(browser.find_elements(By.CSS_SELECTOR, "table.log tbody tr"))
    for i in range(rows - 1):
        body.send_keys(Keys.ARROW_DOWN)
        poll("the highlight on row %d" % (i + 2), lambda: js(
            "return Array.prototype.indexOf.call(document.querySelectorAll('table.log tbody tr'),"
            " document.querySelector('tr.bar'))") == i + 1, 10)
        poll("the highlight on row %d to be in view" % (i + 2), bar_in_view, 5)
    first_page = browser.current_url
    body.send_keys(Keys.ARROW_DOWN)
    poll("Down on the last row to turn the page", lambda: "cursor=" in browser.current_url, 20)
    page_shows("Previous page")
    browser.find_element(By.TAG_NAME, "body").send_keys(Keys.ARROW_UP)
    poll("Up on the first row to turn back", lambda: browser.current_url.endswith("#last"), 20)
    poll("the highlight on the last row", lambda: js(
        "var r = document.querySelectorAll('table.log tbody tr'); return r.length && r[r.length-1].classList.contains('bar')"))
    poll("the highlight on the last row to be in view once turned back", bar_in_view, 5)
    # Enter on a link reached by the keyboard goes to that link.
    browser.find_element(By.CSS_SELECTOR, "nav a[href='/dashboard']").send_keys(Keys.ENTER)
    poll("Enter on the menu's link to open it", lambda: browser.current_url.endswith("/dashboard"), 20)
    page_shows("Open problems per department")

    # Keyboard only: the first Tab reaches the skip link; focus shows.
    browser.get(base + "/")
    page_shows("Problem Log By Number")
    browser.find_element(By.TAG_NAME, "body").send_keys(Keys.TAB)
    active = browser.switch_to.active_element
    if active.get_attribute("class") != "skip":
        fail("the first Tab does not reach the skip link: %s" % active.get_attribute("outerHTML"))
    if js("var s = getComputedStyle(document.activeElement); return s.outlineStyle === 'none' || s.outlineWidth === '0px'"):
        fail("the focused skip link shows no outline")
    active.send_keys(Keys.ENTER)
    poll("the skip link to move the focus to the content", lambda: js("return document.activeElement.id") == "main")

    # Printing leaves out the menu, the filters and the highlight.
    browser.execute_cdp_cmd("Emulation.setEmulatedMedia", {"media": "print"})
    hidden = js("return ['nav', 'form.filters', 'p.pager'].map(function (s) {"
                " var e = document.querySelector(s); return e ? getComputedStyle(e).display : 'none'; })")
    if hidden != ["none", "none", "none"]:
        fail("printing shows the menu, the filters or the pager: %s" % hidden)
    if js("var b = document.querySelector('tr.bar td'); return b && getComputedStyle(b).backgroundColor") not in (
            "rgba(0, 0, 0, 0)", "transparent", None):
        fail("printing shows the highlight")
    browser.execute_cdp_cmd("Emulation.setEmulatedMedia", {"media": ""})

    # Every page at 1366 and at 390 pixels: none wider than the window.
    pages = [("log", "/"), ("by-status", "/log/status?status=O"), ("problem", "/problems/1010"),
             ("change", "/problems/1010/edit"), ("report", "/report"), ("dashboard", "/dashboard"),
             ("search", "/search?words=printer"), ("tables", "/tables/priorities"), ("listings", "/listings"),
             ("delete-question", "/problems/1010/delete")]
    for width, height in ((1366, 900), (390, 844)):
        size(width, height)
        for name, path in pages:
            browser.get(base + path)
            poll("the page " + path, lambda: "</main>" in browser.page_source, 20)
            not_wider("%s at %d" % (path, width))
            shot("people-%d-%s" % (width, name))
    # At 390 the log's rows are cards and the dashboard keeps its figures.
    browser.get(base + "/")
    page_shows("Problem Log By Number")
    if js("return getComputedStyle(document.querySelector('table.log tbody tr')).display") != "grid":
        fail("at 390 pixels the log's rows are not cards")
    # The rarer filters are folded on a phone, and open when one is set.
    if js("return document.querySelector('details.more').open"):
        fail("at 390 pixels the log's filters are not folded")
    browser.get(base + "/log/number?priority=1")
    page_shows("Problem Log By Number")
    if not js("return document.querySelector('details.more').open"):
        fail("at 390 pixels a filter that is set is folded away")
    browser.get(base + "/dashboard")
    page_shows("Open problems per department")
    bar = browser.find_element(By.CSS_SELECTOR, "svg.chart a")
    link = bar.get_attribute("href")
    link = link.get("baseVal") if isinstance(link, dict) else link
    if "/log/dept?status=O&dept=" not in (link or ""):
        fail("a department's bar does not lead to its list: %s" % link)
    clipped = js("return Array.prototype.some.call(document.querySelectorAll('svg.chart'), function (s) {"
                 " return s.getBoundingClientRect().right > window.innerWidth; })")
    if clipped:
        fail("a dashboard chart runs off the window at 390 pixels")

    # A requester reports a problem on a phone: the form fits, User
    # reporting is filled, a refused field is marked, the text is wrapped.
    log_in("rob")
    browser.get(base + "/report")
    page_shows("Report a problem")
    if browser.find_element(By.ID, "f-userReporting").get_attribute("value") != "ROB":
        fail("User reporting is not filled from the log-in")
    off = js("return Array.prototype.filter.call(document.querySelectorAll('input, select, textarea, button'),"
             " function (e) { var r = e.getBoundingClientRect(); return r.width && (r.left < 0 || r.right > window.innerWidth); })"
             ".map(function (e) { return e.id || e.name; })")
    if off:
        fail("at 390 pixels these controls run off the window: %s" % off)
    shot("people-390-report-empty")
    # The department, level and assignee chosen from their tables (a new
    # problem has all three); the description left out.
    for field in ("f-dept", "f-priority", "f-assignTo"):
        Select(browser.find_element(By.ID, field)).select_by_index(1)
    # Refused on the server (the browser's own check is put aside, as a
    # browser without it would send the form).
    js("document.querySelector('form.problem-form').noValidate = true")
    browser.find_element(By.ID, "save").click()
    page_shows("Description is required.")
    nodes = [n for n in ax_nodes() if n.get("role", {}).get("value") == "textbox"]
    named = [n for n in nodes if not n.get("name", {}).get("value")]
    if named:
        fail("text boxes without a name in the accessibility tree: %s" % named)
    invalid = [n.get("name", {}).get("value") for n in nodes if ax_prop(n, "invalid") not in (None, "false")]
    if invalid != ["Description"]:
        fail("the accessibility tree marks %s invalid, not just Description" % invalid)
    shot("people-390-report-refused")
    browser.find_element(By.ID, "f-description").send_keys("Screen flickers at noon")
    browser.find_element(By.ID, "f-text").send_keys(
        "The screen of the front desk machine flickers every day at about noon, and it stops when the blinds "
        "are closed, so it may be the sun")
    shot("people-390-report-filled")
    browser.find_element(By.ID, "save").click()
    page_shows("Saved.")
    number = re.search(r"/problems/(\d+)", browser.current_url).group(1)
    status, p = api("/api/v1/problems/" + number)
    if p["userReporting"] != "ROB" or not p["text"][1] or len(p["text"][0]) > 76:
        fail("the report was not kept as typed and wrapped: %s" % p)
    shot("people-390-reported")
    browser.get(base + "/mine")
    page_shows("SCREEN FLICKERS AT NOON")
    shot("people-390-mine")

    # The refused report is answered 400 on purpose; the browser notes that.
    errors = [e for e in browser.get_log("browser") if e.get("level") == "SEVERE" and not (
        e.get("source") == "network" and re.search(r"/report - .* status of 400", e.get("message", "")))]
    if errors:
        fail("the browser's console has errors: %s" % errors)
    check = subprocess.run([qvtool, "check", data], capture_output=True, text=True, timeout=60)
    if check.returncode != 0:
        fail("qvtool check: " + check.stdout + check.stderr)
    print("the web station for people: all checks passed; screenshots in", shots)
finally:
    if browser:
        browser.quit()
    if web:
        web.terminate()
        try:
            web.wait(timeout=10)
        except subprocess.TimeoutExpired:
            web.kill()
    shutil.rmtree(work, ignore_errors=True)
