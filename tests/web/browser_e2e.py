#!/usr/bin/python3
"""The web station and the terminal program on one data folder, as people
would use them: a problem reported in a real browser (headless Chromium
driven by Selenium) is found by number in the terminal program (in a
private tmux server) and changed there; an edit saved in the browser from
the page opened before is merged with it, and one of the same field gets
the conflict page with that field marked; the problem is closed in the
browser and the terminal's status list shows it closed; its change form,
saved as it came, keeps the memo line for line. With users, the name of
the one logged in stands inside the menu bar. The folder checks
clean, the browser's console holds no error, and a screenshot of each page
is kept in the folder given.

  browser_e2e.py QVWEB QVLOG QVTOOL SCREENSHOT_DIR
Exits 77 (skipped) when the browser or its driver is missing.
"""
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

work = tempfile.mkdtemp(prefix="qvweb-e2e-")
data = os.path.join(work, "data")
server = "qvweb-e2e-%d" % os.getpid()
web = None
browser = None


def fail(why):
    print("FAIL:", why)
    try:
        print("--- the terminal shows:\n" + screen())
    except Exception:
        pass
    sys.exit(1)


def tm(*args):
    return subprocess.run(["tmux", "-L", server] + list(args), capture_output=True, text=True, timeout=20)


def screen():
    return tm("capture-pane", "-p", "-N").stdout


def poll(what, test, seconds=30):
    deadline = time.monotonic() + seconds
    while True:
        got = test()
        if got:
            return got
        if time.monotonic() > deadline:
            fail("waited in vain for " + what)
        time.sleep(0.05)


def wait_for(pattern):
    return poll("the terminal to show " + pattern, lambda: re.search(pattern, screen(), re.M))


def wait_gone(pattern):
    poll("the terminal to stop showing " + pattern, lambda: not re.search(pattern, screen(), re.M))


def keys(*k):
    tm("send-keys", *k)


def typed(text):
    tm("send-keys", "-l", text)


def shot(name):
    browser.save_screenshot(os.path.join(shots, name + ".png"))


def page_shows(text):
    return poll("the browser to show " + text, lambda: text in browser.page_source, 20)


try:
    os.makedirs(shots, exist_ok=True)
    subprocess.run([qvtool, "demo", data, "--problems", "40"], check=True, stdout=subprocess.DEVNULL, timeout=60)

    # The web station on a free loopback port; it names the port it got.
    web = subprocess.Popen([qvweb, data, "--listen", "127.0.0.1:0", "--access-log", os.path.join(work, "access.log")],
                           stderr=subprocess.PIPE, text=True)
    line = web.stderr.readline()
    m = re.search(r"http://127\.0\.0\.1:(\d+)/", line)
    if not m:
        fail("qvweb did not start: " + line)
    base = "http://127.0.0.1:%s" % m.group(1)

    options = webdriver.ChromeOptions()
    for o in ("--headless=new", "--no-sandbox", "--disable-dev-shm-usage", "--window-size=1280,1000"):
        options.add_argument(o)
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    browser = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
    browser.set_page_load_timeout(30)

    # The log, then Report a Problem with the number it proposes.
    browser.get(base + "/")
    page_shows("Problem Log By Number")
    shot("01-log")

    # The keys of the lists: PgDn turns the page, typing starts the
    # locator, Down moves the bar and Enter opens the problem under it.
    def press(*k):
        browser.switch_to.active_element.send_keys(*k)

    press(Keys.PAGE_DOWN)
    poll("PgDn to turn the page", lambda: "cursor=" in browser.current_url, 20)
    press("1")
    press("020", Keys.ENTER)
    poll("the locator to find 1020", lambda: "from=1020" in browser.current_url, 20)
    page_shows(">1020</a>")
    press(Keys.ARROW_DOWN, Keys.ENTER)
    page_shows("Problem 1021")
    browser.get(base + "/dashboard")
    page_shows("Open problems per department")
    shot("02-dashboard")
    browser.get(base + "/report")
    page_shows("Report a problem")
    number = browser.find_element(By.ID, "f-number").get_attribute("value")
    if number != "":
        fail("the form proposes number %s; a report is numbered when saved" % number)
    Select(browser.find_element(By.ID, "f-dept")).select_by_index(1)
    Select(browser.find_element(By.ID, "f-priority")).select_by_index(2)
    Select(browser.find_element(By.ID, "f-assignTo")).select_by_index(1)
    browser.find_element(By.ID, "f-userReporting").send_keys("Kim on the web")
    browser.find_element(By.ID, "f-description").send_keys("Reported in a browser")
    browser.find_element(By.ID, "f-text").send_keys("\nIt began this morning.\nNothing else is wrong.")
    shot("03-report-form")
    browser.find_element(By.ID, "save").click()
    page_shows("Problem 1140")
    shot("04-reported")

    # The change form, opened now in two tabs and saved only after the
    # terminal's change.
    browser.get(base + "/problems/1140/edit")
    page_shows("Change problem 1140")
    first_tab = browser.current_window_handle
    browser.switch_to.new_window("tab")
    browser.get(base + "/problems/1140/edit")
    page_shows("Change problem 1140")
    second_tab = browser.current_window_handle

    # The terminal program finds it by number and enters a close date.
    tm("new-session", "-d", "-x", "80", "-y", "25", "-e", "LANG=C.UTF-8", "-c", data, qvlog)
    wait_for("Request Main Menu")
    keys("2", "Enter")
    wait_for("7 - Log By Reqd Comp")
    keys("1", "Enter")
    wait_for("Problem Log By Number")
    typed("1140")
    wait_for(r"11\.40 +12/13/26 REPORTED IN A BROWSER|11\.40 +\d+/\d+/\d+ REPORTED IN A BROWSER")
    keys("Enter")
    wait_for(r"\[ Update LOG \]")
    keys("Enter", "Enter")
    typed("123126")
    keys("F2")
    wait_gone("Update LOG")

    # The first tab's edit of another field: merged, the terminal's close
    # date kept.
    browser.switch_to.window(first_tab)
    desc = browser.find_element(By.ID, "f-description")
    desc.clear()
    desc.send_keys("Edited in the browser")
    browser.find_element(By.ID, "save").click()
    page_shows("Another station had changed this problem meanwhile (Close date)")
    if "2026-12-31" not in browser.page_source or "EDITED IN THE BROWSER" not in browser.page_source:
        fail("the merged problem lacks the terminal's close date or the browser's description")
    shot("05-merged")

    # The second tab's edit of the field the terminal changed: the conflict,
    # that field marked with the terminal's value, the rest kept.
    browser.switch_to.window(second_tab)
    closed = browser.find_element(By.ID, "f-closeDate")
    js_set = "arguments[0].value = arguments[1]; arguments[0].dispatchEvent(new Event('change'));"
    browser.execute_script(js_set, closed, "2027-01-05")
    browser.find_element(By.ID, "save").click()
    page_shows("CHANGED BY ANOTHER STATION")
    if "changed meanwhile by another station to: <strong>2026-12-31</strong>" not in browser.page_source:
        fail("the conflict page does not mark the close date with the terminal's value")
    if browser.find_element(By.ID, "f-description").get_attribute("value") != "EDITED IN THE BROWSER":
        fail("the conflict page's form does not keep the other changes")
    shot("05-conflict")
    browser.close()
    browser.switch_to.window(first_tab)

    # Closed in the browser.
    browser.get(base + "/problems/1140")
    page_shows("Problem 1140")
    browser.find_element(By.ID, "close").click()
    page_shows("Problem 1140 was closed.")
    if not re.search(r"<th>Status</th><td>Closed</td>", browser.page_source):
        fail("the problem page does not show the problem closed")
    shot("06-closed")

    # The change form saved as it came keeps the memo line for line, its
    # first blank line too.
    browser.get(base + "/problems/1140/edit")
    page_shows("Change problem 1140")
    browser.find_element(By.ID, "save").click()
    page_shows("Saved.")
    with urllib.request.urlopen(base + "/api/v1/problems/1140", timeout=20) as r:
        memo = json.load(r)["text"][:3]
    if memo != ["", "IT BEGAN THIS MORNING.", "NOTHING ELSE IS WRONG."]:
        fail("the memo changed when the form was saved unchanged: %s" % memo)
    browser.get(base + "/log/status?status=C")
    page_shows("Problem Log By Status")
    shot("07-closed-list")

    # The terminal's status list shows it closed: the last closed problem
    # stands just before the first open one.
    keys("Escape")
    wait_gone("Problem Log By Number")
    keys("2", "Enter")
    wait_for("Problem Log By Status")
    typed("O")
    wait_for(r"^\W*O +\d+\.\d\d")
    keys("Up")
    wait_for(r"C +11\.40 .*EDITED IN THE BROWSER")
    keys("Escape")
    wait_gone("Problem Log By Status")
    keys("Escape")
    wait_gone("Log By Reqd Comp")
    keys("Escape")
    poll("the terminal program to end", lambda: tm("has-session").returncode != 0)

    # With users: the name of the one logged in and the Log out button stand
    # inside the menu bar, in a narrow window and in wide ones.
    web.terminate()
    web.wait(timeout=10)
    users = os.path.join(work, "users")
    subprocess.run([qvweb, "passwd", users, "ann", "--role", "staff"], input="ann-secret\n", text=True,
                   capture_output=True, check=True, timeout=60)
    web = subprocess.Popen([qvweb, data, "--listen", "127.0.0.1:0", "--users", users, "--access-log",
                            os.path.join(work, "access.log")], stderr=subprocess.PIPE, text=True)
    line = web.stderr.readline()
    m = re.search(r"http://127\.0\.0\.1:(\d+)/", line)
    if not m:
        fail("qvweb with users did not start: " + line)
    base = "http://127.0.0.1:%s" % m.group(1)
    browser.get(base + "/")
    page_shows("Log in")
    browser.find_element(By.ID, "f-name").send_keys("ann")
    browser.find_element(By.ID, "f-password").send_keys("ann-secret")
    browser.find_element(By.ID, "login").click()
    page_shows("Log out")
    for width in (600, 1280, 1920):
        browser.set_window_size(width, 800)
        nav = browser.find_element(By.TAG_NAME, "nav").rect
        who = browser.find_element(By.CSS_SELECTOR, "nav .who").rect
        if who["y"] + who["height"] > nav["y"] + nav["height"]:
            shot("08-menu-%d" % width)
            fail("at %d pixels the user's name hangs below the menu bar: %s, %s" % (width, who, nav))
    shot("08-logged-in")

    check = subprocess.run([qvtool, "check", data], capture_output=True, text=True, timeout=60)
    if check.returncode != 0:
        fail("qvtool check: " + check.stdout + check.stderr)
    errors = [e for e in browser.get_log("browser") if e.get("level") == "SEVERE"]
    if errors:
        fail("the browser's console has errors: %s" % errors)
    print("browser and terminal end-to-end: all checks passed; screenshots in", shots)
finally:
    if browser:
        browser.quit()
    if web:
        web.terminate()
        try:
            web.wait(timeout=10)
        except subprocess.TimeoutExpired:
            web.kill()
    tm("kill-server")
    shutil.rmtree(work, ignore_errors=True)
