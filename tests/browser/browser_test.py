#!/usr/bin/python3
"""The administration interface in headless Chromium.

Run by run.sh inside the demo appliance's tree (the tree's ips/ and ip2/ are
/ips and /ip2) in a network namespace where only lo is up. This starts the
tree's lighttpd, drives the pages as an administrator would, and checks the
files and the appliance namespace's tc and iptables state behind them. Every
page must load with no JavaScript error and no failed request.

Environment: DEMO_TREE, DEMO_CONF, DEMO_AUTH, DEMO_NS, DEMO_PORT, DEMO_PASS,
ARTIFACTS (screenshots). Arguments: the cases to run (default: all).
"""
import base64
import fcntl
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import traceback
import urllib.error
import urllib.request

from selenium import webdriver
from selenium.common.exceptions import (StaleElementReferenceException, TimeoutException,
                                        WebDriverException)
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.support import expected_conditions
from selenium.webdriver.support.ui import Select, WebDriverWait

TREE = os.environ["DEMO_TREE"]
NS = os.environ["DEMO_NS"]
PORT = os.environ["DEMO_PORT"]
ART = os.environ["ARTIFACTS"]
BASE = f"http://127.0.0.1:{PORT}/"
CONFIG = "/ips/setup/.config"
password = os.environ["DEMO_PASS"]


class Fault(Exception):
    pass


def check(cond, what):
    if not cond:
        raise Fault(what)


# ---- the web server and plain requests ------------------------------------

def start_httpd():
    proc = subprocess.Popen(["lighttpd", "-D", "-f", os.environ["DEMO_CONF"]])
    for _ in range(100):
        try:
            urllib.request.urlopen(BASE, timeout=2)
        except urllib.error.HTTPError:
            return proc  # 401: it answers
        except OSError:
            time.sleep(0.1)
            continue
        return proc
    raise Fault("lighttpd did not start")


def status_with(user, pw, path="web-frames.wy?lang=en"):
    req = urllib.request.Request(BASE + path)
    token = base64.b64encode(f"{user}:{pw}".encode()).decode()
    req.add_header("Authorization", "Basic " + token)
    try:
        with urllib.request.urlopen(req, timeout=90) as r:
            return r.status
    except urllib.error.HTTPError as e:
        return e.code


def in_ns(*cmd):
    return subprocess.run(["nsenter", f"--net=/run/netns/{NS}", *cmd],
                          capture_output=True, text=True, check=True).stdout


def read(path):
    with open(path, encoding="latin-1") as f:
        return f.read()


# ---- the browser ------------------------------------------------------------

class Browser:
    def __init__(self, user, pw):
        self.profile = tempfile.mkdtemp(prefix="lanshaper-chromium.")
        opts = webdriver.ChromeOptions()
        opts.binary_location = "/usr/bin/chromium"
        for a in ("--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
                  "--disable-background-networking", "--disable-component-update", "--disable-sync",
                  "--disable-dev-shm-usage", "--window-size=1280,900",
                  "--user-data-dir=" + self.profile):
            opts.add_argument(a)
        opts.set_capability("goog:loggingPrefs", {"browser": "ALL", "performance": "ALL"})
        # Commands return once a document is parsed; settle() waits for the
        # rest where a case needs it.
        opts.page_load_strategy = "eager"
        self.d = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=opts)
        self.d.set_page_load_timeout(120)
        self.user, self.pw = user, pw
        self.main = None

    def quit(self):
        try:
            self.d.quit()
        finally:
            shutil.rmtree(self.profile, ignore_errors=True)

    def login(self, path):
        """Opens a page with the credentials in the address; the browser
        keeps them for the rest of the site, frames and windows included."""
        self.d.get(f"http://{self.user}:{self.pw}@127.0.0.1:{PORT}/{path}")
        self.main = self.d.current_window_handle
        self.settle()

    def settle(self, timeout=90):
        WebDriverWait(self.d, timeout).until(
            lambda d: d.execute_script("return document.readyState") == "complete")

    def faults(self):
        """What went wrong since the last call: JavaScript errors and failed
        requests (any answer of 400 or more)."""
        out = []
        for e in self.d.get_log("browser"):
            if e["level"] == "SEVERE" and "favicon.ico" not in e["message"]:
                out.append("console: " + e["message"])
        urls = {}
        for e in self.d.get_log("performance"):
            m = json.loads(e["message"])["message"]
            p = m["params"]
            if m["method"] == "Network.requestWillBeSent":
                urls[p["requestId"]] = p["request"]["url"]
            elif m["method"] == "Network.responseReceived":
                r = p["response"]
                if r["status"] >= 400 and not r["url"].endswith("/favicon.ico"):
                    out.append(f"HTTP {r['status']}: {r['url']}")
            elif m["method"] == "Network.loadingFailed" and not p.get("canceled"):
                # The browser's own requests (it believes itself offline,
                # with only lo up) are not the pages'.
                url = urls.get(p["requestId"], "")
                if "//127.0.0.1:" in url and not url.endswith("/favicon.ico"):
                    out.append(f"request failed: {p.get('errorText')}: {url}")
        return out

    def no_faults(self, where):
        f = self.faults()
        check(not f, f"{where}: " + "; ".join(f))

    def shot(self, name):
        self.d.save_screenshot(os.path.join(ART, name + ".png"))

    def frame(self, *names):
        self.d.switch_to.default_content()
        for n in names:
            self.d.switch_to.frame(n)

    def wait_url(self, pattern, timeout=90):
        WebDriverWait(self.d, timeout).until(lambda d: re.search(pattern, d.current_url))
        self.settle()

    def new_windows(self, before, timeout=15):
        try:
            WebDriverWait(self.d, timeout).until(lambda d: len(set(d.window_handles) - before) > 0)
        except TimeoutException:
            return []
        return sorted(set(self.d.window_handles) - before)


FRAMES = ("topek", "imenu", "omenu", "list", "list2")


def open_frameset(b, lang="en", options=""):
    b.d.switch_to.window(b.main)
    b.d.get(BASE + f"web-frames.wy?lang={lang}{options}")
    b.settle()
    for name in FRAMES:
        b.frame(name)
        WebDriverWait(b.d, 90).until(
            lambda d: d.execute_script("return document.readyState") == "complete")
        check(b.d.find_elements(By.TAG_NAME, "body"), f"frame {name} has no body")
    b.d.switch_to.default_content()


# ---- the cases --------------------------------------------------------------

def case_frames(b):
    open_frameset(b)
    titles = {}
    for name in FRAMES:
        b.frame(name)
        titles[name] = b.d.execute_script("return document.title")
    b.d.switch_to.default_content()
    check(titles["topek"] == "wy web-menu", f"menu frame: {titles}")
    check(titles["list"] == "wy qos_in" and titles["list2"] == "wy qos_out", f"list frames: {titles}")
    b.shot("frames")
    b.no_faults("frameset")


def click_one(b, where, href):
    """Clicks the link HREF in the current frame of the main window. Every
    window it opens must load without faults (a screenshot of each is kept);
    returns how many it opened."""
    label = re.sub(r"^javascript:|\(.*$", "", href)
    t = time.monotonic()
    before = set(b.d.window_handles)
    b.d.find_element(By.CSS_SELECTOR, f"a[href=\"{href}\"]").click()
    opened = b.new_windows(before, timeout=5)
    for w in opened:
        b.d.switch_to.window(w)
        # A window opened for a posted form is about:blank (and complete)
        # until the post's answer arrives: wait for the page itself.
        try:
            WebDriverWait(b.d, 90).until(
                lambda d: d.execute_script("return location.href") != "about:blank"
                and d.execute_script("return document.readyState") == "complete"
                and d.find_elements(By.TAG_NAME, "body"))
        except TimeoutException:
            check(False, f"{where} {label}: empty window ({b.d.current_url})")
        b.shot(f"{where}-{label}")
        b.no_faults(f"{where} {label} ({b.d.current_url})")
        b.d.close()
    b.d.switch_to.window(b.main)
    b.settle()
    b.no_faults(f"{where} {label}")
    print(f"     {where} {label}: {time.monotonic() - t:.1f} s", flush=True)
    return len(opened)


def links(b, selector):
    return [a.get_attribute("href") for a in b.d.find_elements(By.CSS_SELECTOR, selector)]


def case_toolbar(b):
    open_frameset(b)
    b.frame("topek")
    hrefs = links(b, "td[colspan='3'] a")
    check(len(hrefs) >= 12, f"menu toolbar: {hrefs}")
    for href in hrefs:
        if "reload" in href:
            b.d.find_element(By.CSS_SELECTOR, f"a[href=\"{href}\"]").click()
            time.sleep(1)
            open_frameset(b)
            b.no_faults("reload")
        else:
            check(click_one(b, "menu", href) == 1, f"menu {href} opened no window")
        b.frame("topek")
    # The host list bars: live1 shows the selected host's live view in the
    # list frame below; the other buttons open windows.
    for bar, below in (("imenu", "list"), ("omenu", "list2")):
        b.frame(bar)
        hrefs = links(b, "a[href^='javascript:']")
        check(len(hrefs) >= 8, f"{bar}: {hrefs}")
        for href in hrefs:
            n = click_one(b, bar, href)
            if href == "javascript:live1()":
                b.frame(below)
                url = b.d.execute_script("return location.href")
                check("web-live.wy" in url, f"{bar} live1: the frame {below} shows {url}")
            else:
                check(n == 1, f"{bar} {href} opened no window")
            b.frame(bar)
    b.d.switch_to.default_content()


SECTION_LINK = "td.blue a[href^='javascript:page2']"


def settings_page(b, section):
    b.d.switch_to.window(b.main)
    b.d.get(BASE + f"web-settings.wy?page={section}&lang=en")
    b.settle()


def case_sections(b):
    settings_page(b, "LAN")
    names = [re.search(r"page2\('([^']*)'", a.get_attribute("href")).group(1)
             for a in b.d.find_elements(By.CSS_SELECTOR, SECTION_LINK)]
    check(len(names) >= 5, f"sections: {names}")
    for name in names:
        b.d.find_element(By.CSS_SELECTOR, f"a[href=\"javascript:page2('{name}')\"]").click()
        b.wait_url(rf"page={name}\b")
        check(b.d.find_elements(By.NAME, "FORM1"), f"section {name}: no form")
        b.shot(f"settings-{name}")
        b.no_faults(f"section {name}")


def setting_value(key):
    m = re.findall(rf'^export {key}="?([^"\n]*)"?$', read(CONFIG), re.M)
    return m[-1] if m else None


def submit_and_wait(b, form_name):
    """Submits a form by its Save button and waits for the page it leads to
    (the apply page has done its work once that page is complete)."""
    body = b.d.find_element(By.TAG_NAME, "body")
    form = b.d.find_element(By.NAME, form_name)
    form.find_element(By.CSS_SELECTOR, "input[type='submit']").click()
    WebDriverWait(b.d, 90).until(lambda d: gone(body))
    b.settle(90)
    return b.d.find_element(By.TAG_NAME, "body").text


def gone(element):
    """True once ELEMENT's document is replaced. While the new document
    loads, Chromium may answer with an inspector error instead of a stale
    reference ("Node with given id does not belong to the document"); that
    too means the old body is gone."""
    try:
        element.is_enabled()
        return False
    except StaleElementReferenceException:
        return True
    except WebDriverException as e:
        if "does not belong to the document" in str(e):
            return True
        raise


def case_setting(b):
    # The inbound bandwidth: the shaper reads it, so saving re-applies the
    # shaping and the root class of the LAN device follows.
    key, new = "QOS_BAND_IN", "2400"
    check(setting_value(key) != new, f"{key} is {new} already")
    settings_page(b, "QOS")
    field = b.d.find_element(By.CSS_SELECTOR, f"form[name='FORM1'] [name='{key}']")
    field.clear()
    field.send_keys(new)
    text = submit_and_wait(b, "FORM1")
    b.shot("settings-saved")
    b.no_faults("settings save")
    check(setting_value(key) == new, f"{key} in {CONFIG}: {setting_value(key)!r}; the page said: {text[:400]}")
    settings_page(b, "QOS")
    shown = b.d.find_element(By.CSS_SELECTOR, f"form[name='FORM1'] [name='{key}']").get_attribute("value")
    check(shown == new, f"{key} after a reload shows {shown!r}")
    # 2400 kB/s is 19200 kbit/s.
    classes = in_ns("tc", "class", "show", "dev", "eth1")
    check("rate 19200Kbit" in classes, f"eth1 classes after the save:\n{classes}")


def router_page(b, section):
    b.d.switch_to.window(b.main)
    b.d.get(BASE + f"web-router.wy?page={section}&lang=en")
    b.settle()


def case_forwarding(b):
    # Two lines: the list travels with its line feed.
    lines = ["T-8081=192.168.1.2-80", "U-5353=192.168.2.11-53"]
    router_page(b, "DNAT")
    area = b.d.find_element(By.CSS_SELECTOR, "textarea[name='DNAT']")
    area.clear()
    area.send_keys("\n".join(lines))
    text = submit_and_wait(b, "FORM3")
    b.shot("forwarding-saved")
    b.no_faults("forwarding save")
    saved = read("/ips/box/dnat")
    check(saved.split() == lines, f"/ips/box/dnat:\n{saved}\npage: {text[:400]}")
    nat = in_ns("iptables", "-t", "nat", "-S", "PREROUTING")
    for want in ("-p tcp -m tcp --dport 8081 -j DNAT --to-destination 192.168.1.2:80",
                 "-p udp -m udp --dport 5353 -j DNAT --to-destination 192.168.2.11:53"):
        check(want in nat, f"nat table lacks {want!r}:\n{nat}")
    check("--dport 2222" not in nat, f"the old forwarding stayed:\n{nat}")
    router_page(b, "DNAT")
    shown = b.d.find_element(By.CSS_SELECTOR, "textarea[name='DNAT']").get_attribute("value")
    check(shown.split() == lines, f"the page shows {shown!r}")


def case_rename(b):
    name = "boss pc & co"
    router_page(b, "CLI")
    field = b.d.find_element(By.CSS_SELECTOR, "form[name='FORM1'] [name='N3']")
    field.clear()
    field.send_keys(name)
    text = submit_and_wait(b, "FORM1")
    b.no_faults("rename")
    saved = read("/ips/nam/3").rstrip("\n")
    check(saved == name, f"/ips/nam/3 holds {saved!r}; page: {text[:400]}")
    router_page(b, "CLI")
    shown = b.d.find_element(By.CSS_SELECTOR, "form[name='FORM1'] [name='N3']").get_attribute("value")
    check(shown == name, f"the router page shows {shown!r}")
    open_frameset(b)
    b.frame("imenu")
    opts = [o.text for o in b.d.find_elements(By.CSS_SELECTOR, "select[name='all'] option")]
    check(f"3 {name}" in opts, f"host list bar options: {opts}")
    b.d.switch_to.default_content()


def case_polish(b):
    # The Polish labels keep their letters: the miscellaneous settings say
    # "wyłączone", "połączeń", "śledzonych", "Różne", "co godzinę".
    b.d.switch_to.window(b.main)
    b.d.get(BASE + "web-settings.wy?page=MISC&lang=pl")
    b.settle()
    text = b.d.find_element(By.TAG_NAME, "body").text
    missing = [c for c in "ąęłóśż" if c not in text]
    check(not missing, f"the Polish settings page lacks {missing}: {text[:600]}")
    b.shot("settings-pl")
    b.no_faults("Polish settings page")


def saved_note(b):
    """The note the next view of a page shows about the last save."""
    WebDriverWait(b.d, 30).until(lambda d: d.find_elements(By.ID, "note"))
    return b.d.find_element(By.ID, "note").text


def case_words(b):
    # A limit saved on the router page: the answer names the host by its
    # name and the value in words.
    name = read("/ips/nam/2").splitlines()[0]
    router_page(b, "CLI")
    field = b.d.find_element(By.CSS_SELECTOR, "form[name='FORM1'] [name='I2']")
    # A value that is no limit: the page says so beside the field and sends nothing.
    field.clear()
    field.send_keys("fast")
    b.d.find_element(By.CSS_SELECTOR, "form[name='FORM1'] input[type='submit']").click()
    WebDriverWait(b.d, 15).until(lambda d: d.find_elements(By.ID, "note-I2"))
    beside = b.d.find_element(By.ID, "note-I2").text
    check(name in beside and "not a limit" in beside, f"the message beside the field: {beside!r}")
    check(not os.path.exists("/ips/qos.in/2") or read("/ips/qos.in/2").split()[:1] != ["fast"], "a refused limit was saved")
    field.clear()
    field.send_keys("100")
    submit_and_wait(b, "FORM1")
    b.no_faults("limit save")
    note = saved_note(b)
    check(f"Limit of {name} set to 100 kB/s down" in note, f"the answer to the save: {note!r}")
    check("I2" not in note, f"the answer names a field: {note!r}")


def case_lodz(b):
    # A Latin-2 name: stored in the page's character set, shown right on
    # the graph page and handed to rrdtool as UTF-8 for the graph's title.
    name = "Łódź"
    router_page(b, "CLI")
    field = b.d.find_element(By.CSS_SELECTOR, "form[name='FORM1'] [name='N10']")
    field.clear()
    field.send_keys(name)
    submit_and_wait(b, "FORM1")
    b.no_faults("rename to Łódź")
    with open("/ips/nam/10", "rb") as f:
        stored = f.read()
    check(stored == name.encode("iso-8859-2") + b"\n", f"/ips/nam/10 holds {stored!r}")
    b.d.get(BASE + "web-rrd-2.wy?X=10&lang=en")
    b.settle()
    imgs = b.d.find_elements(By.CSS_SELECTOR, "img[src*='obj-10-d.png']")
    check(imgs, "no graph of host 10: " + b.d.find_element(By.TAG_NAME, "body").text[:300])
    alt = imgs[0].get_attribute("alt")
    check(alt == f"10 {name}", f"the graph's title on the page: {alt!r}")
    with open(os.path.join(TREE, "www/graphs/cache/obj-10-d.png.title"), "rb") as f:
        drawn = f.read().decode("utf-8")
    check(drawn == f"10 {name}\n", f"the title rrdtool drew: {drawn!r}")
    b.shot("graph-lodz")


def case_help(b):
    # Each page's "?" opens the help of that page and section, in the
    # page's language.
    for lang, topic, section, want in (("en", "setupall", "LIM", "Global settings: limits"),
                                       ("pl", "retup", "DNAT", "Ustawienia routera: przekierowanie portów")):
        b.d.switch_to.window(b.main)
        b.d.get(BASE + f"help.html?topic={topic}&section={section}&lang={lang}")
        b.wait_url(rf"{lang}/help.html")
        b.settle()
        shown = [h.text for h in b.d.find_elements(By.TAG_NAME, "h3") if h.is_displayed()]
        check(shown == [want], f"help {topic} {section} {lang} shows {shown}")
    b.no_faults("help")


def case_language(b):
    open_frameset(b)
    b.frame("topek")
    english = b.d.find_element(By.NAME, "imgsetup").get_attribute("title")
    b.d.find_element(By.CSS_SELECTOR, "a[href=\"javascript:langie('pl')\"]").click()
    b.d.switch_to.default_content()
    b.wait_url(r"lang=pl")
    open_frameset(b, "pl")
    b.frame("topek")
    polish = b.d.find_element(By.NAME, "imgsetup").get_attribute("title")
    check(polish and polish != english, f"menu title in pl: {polish!r} (en: {english!r})")
    b.d.switch_to.default_content()
    b.shot("frames-pl")
    b.no_faults("language pl")


def case_password(b):
    global password
    new = "n3w pass&word"
    b.d.switch_to.window(b.main)
    b.d.get(BASE + "web-password.wy?lang=en")
    b.settle()
    b.d.find_element(By.NAME, "P0").send_keys(password)
    b.d.find_element(By.NAME, "P1").send_keys(new)
    b.d.find_element(By.NAME, "P2").send_keys(new)
    form = b.d.find_element(By.CSS_SELECTOR, "form:has(input[name='P1'])")
    check((form.get_attribute("method") or "").lower() == "post",
          "the password form does not post its fields")
    check("?" not in (form.get_attribute("action") or ""),
          f"the password form's address carries a query: {form.get_attribute('action')}")
    submit = b.d.find_element(By.CSS_SELECTOR, "input[type='submit']")
    # The answer page's style sheet, scripts and pictures are asked for after
    # the change, with the old password: the browser then waits for a login
    # that never comes in a headless run, and a plain click would wait with
    # it. So the click is made from a timer and the change is watched on the
    # server.
    b.d.execute_script("var s = arguments[0]; setTimeout(function () { s.click(); }, 0);", submit)
    deadline = time.time() + 90
    while status_with("admin", new) != 200 and time.time() < deadline:
        time.sleep(0.5)
    check(status_with("admin", password) == 401, "the old password still works")
    check(status_with("admin", new) == 200, "the new password does not work")
    password = new
    b2 = Browser("admin", new.replace("&", "%26").replace(" ", "%20"))
    try:
        b2.login("web-frames.wy?lang=en")
        open_frameset(b2)
        b2.no_faults("login with the new password")
    finally:
        b2.quit()


# ---- forged requests ----------------------------------------------------------
# Another site's pages, served on loopback beside the admin site, try to change
# the appliance through the administrator's browser (which holds the site's
# credentials): forms posted at the top and into frames, pictures, frames and
# fetch, from another host (127.0.0.2, another site) and from another port of
# the router's own address (127.0.0.1:8090). None may change anything; every
# answer of the admin site to them must be a refusal.

EVIL_PORT = 8090
SITE = f"http://127.0.0.1:{PORT}"


def start_evil(pages):
    """Serves the dict name -> HTML on every loopback address, port EVIL_PORT."""
    import http.server
    import threading

    class Handler(http.server.BaseHTTPRequestHandler):
        def do_GET(self):
            body = pages.get(self.path.lstrip("/").split("?")[0], "").encode()
            self.send_response(200 if body else 404)
            self.send_header("Content-Type", "text/html")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def log_message(self, *args):
            pass

    server = http.server.ThreadingHTTPServer(("0.0.0.0", EVIL_PORT), Handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def forged_pages():
    """name -> attack page; each aims at one page that changes the appliance."""
    band = "QOS_BAND_OUT=7"
    dnat = "DNAT=T%404444%3D192.168.1.1-8441"
    load = "act=load&NAME=forged"
    delete = "act=delete&NAME=keep"
    pw = "P0=&P1=forged12345&P2=forged12345"

    def form(page, fields, target=""):
        inputs = "".join(f'<input type=hidden name="{k}" value="{v}">'
                         for k, v in (f.split("=", 1) for f in fields.split("&")))
        tgt = f' target="{target}"' if target else ""
        frame = f'<iframe name="{target}"></iframe>' if target else ""
        return (f'<html><body>{frame}<form method=post action="{SITE}/{page}"{tgt}>{inputs}</form>'
                '<script>document.forms[0].submit()</script></body></html>')

    def fetch(page, body):
        return ("<html><body><script>fetch('" + SITE + "/" + page + "', {method: 'POST', mode: "
                "'no-cors', credentials: 'include', headers: {'Content-Type': "
                "'application/x-www-form-urlencoded'}, body: '" + body + "'})"
                ".finally(function () { document.title = 'sent'; });</script></body></html>")

    return {
        "post-password": form("web-credential-apply.wy", pw),
        "post-settings": form("web-settings-apply.wy", band),
        "post-forward": form("web-setup-apply-b.wy", dnat),
        "post-profile-frame": form("web-profile-apply.wy", load, target="f"),
        "img-profile": f'<html><body><img src="{SITE}/web-profile-apply.wy?{delete}"></body></html>',
        "img-settings": f'<html><body><img src="{SITE}/web-settings-apply.wy?{band}"></body></html>',
        "frame-forward": f'<html><body><iframe src="{SITE}/web-setup-apply-b.wy?{dnat}"></iframe></body></html>',
        "link-profile": f'<html><body><a id=go href="{SITE}/web-profile-apply.wy?{load}">x</a>'
                        '<script>document.getElementById("go").click()</script></body></html>',
        "fetch-settings": fetch("web-settings-apply.wy", band),
        "fetch-forward": fetch("web-setup-apply-b.wy", dnat),
    }


def appliance_state():
    """The files a forged request would change, with their contents."""
    paths = [CONFIG, "/ips/box/dnat", os.environ["DEMO_AUTH"],
             os.path.join(os.environ["DEMO_TREE"], "www", ".config")]
    prof = "/ips/sch/prof"
    if os.path.isdir(prof):
        paths += sorted(os.path.join(prof, n) for n in os.listdir(prof))
    state = {}
    for p in paths:
        try:
            state[p] = read(p)
        except OSError:
            state[p] = None
    return state


def case_forgery(b):
    os.makedirs("/ips/sch/prof", exist_ok=True)
    for name, text in (("forged", "export QOS_BAND_OUT=\"9\"\n"), ("keep", read(CONFIG))):
        with open(os.path.join("/ips/sch/prof", name), "w", encoding="latin-1") as f:
            f.write(text)
    pages = forged_pages()
    evil = start_evil(pages)
    nat_before = in_ns("iptables", "-t", "nat", "-S", "PREROUTING")
    before = appliance_state()
    tried = reached = 0
    try:
        b.faults()
        for origin in (f"http://127.0.0.2:{EVIL_PORT}", f"http://127.0.0.1:{EVIL_PORT}"):
            for name in pages:
                b.d.switch_to.window(b.main)
                b.d.get(f"{origin}/{name}")
                time.sleep(1.5)  # the page's requests go out; the form's answer loads
                b.settle()
                tried += 1
                sent, answers = site_traffic(b)
                sent = [u for u in sent if "apply" in u]
                answers = [(st, u) for st, u in answers if "apply" in u]
                reached += bool(sent)
                for st, url in answers:
                    check(st in (401, 403), f"{origin}/{name}: the site answered {st} to {url}")
                # A picture's answer may be withheld from the page (and from
                # this log) by the browser; the request itself is logged.
                print(f"     {origin}/{name}: {len(sent)} sent, answers "
                      + (", ".join(str(st) for st, _ in answers) or "withheld"), flush=True)
    finally:
        evil.shutdown()
    after = appliance_state()
    changed = [p for p in before if before[p] != after[p]]
    check(not changed, f"forged requests changed {changed}")
    nat_after = in_ns("iptables", "-t", "nat", "-S", "PREROUTING")
    check(nat_after == nat_before, f"forged requests changed the nat table:\n{nat_after}")
    check(reached == tried, f"only {reached} of {tried} forged pages sent their request to the site")
    print(f"     {tried} forged pages, each sent its request to the site; none took effect", flush=True)
    # The administrator's own save still works after all this.
    open_frameset(b)
    b.no_faults("the frameset after the forged requests")


def site_traffic(b):
    """The requests sent to the admin site since the last call (urls), and
    its answers (status, url)."""
    sent, answers = [], []
    for e in b.d.get_log("performance"):
        m = json.loads(e["message"])["message"]
        if m["method"] == "Network.requestWillBeSent":
            url = m["params"]["request"]["url"]
            if url.startswith(SITE + "/"):
                sent.append(url)
        elif m["method"] == "Network.responseReceived":
            r = m["params"]["response"]
            if r["url"].startswith(SITE + "/"):
                answers.append((r["status"], r["url"]))
    b.d.get_log("browser")
    return sent, answers


# ---- the router's own firewall, hosts added and removed -------------------

def ns_listen(port):
    """A listener on the router's LAN address in the appliance namespace
    that accepts for a minute."""
    return subprocess.Popen(
        ["nsenter", f"--net=/run/netns/{NS}", "python3", "-c",
         "import socket, select, time\n"
         "s = socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)\n"
         f"s.bind(('192.168.1.1', {port})); s.listen(8)\n"
         "end = time.time() + 60\n"
         "while time.time() < end:\n"
         "    if select.select([s], [], [], 1)[0]: s.accept()[0].close()\n"])


def probe(source, port):
    """'open' or 'closed': a TCP connection from SOURCE (a host of the first
    LAN namespace) to the router's port."""
    return subprocess.run(
        ["nsenter", f"--net=/run/netns/{NS}-lan1", "python3", "-c",
         "import socket, sys\n"
         "s = socket.socket(); s.settimeout(2); s.bind((sys.argv[1], 0))\n"
         "try:\n    s.connect(('192.168.1.1', int(sys.argv[2]))); print('open')\n"
         "except OSError:\n    print('closed')\n", source, str(port)],
        capture_output=True, text=True, timeout=30).stdout.strip()


def case_blacklist(b):
    # The black list of the filter page: a probe from the blocked address
    # in the LAN namespace reaches nothing; another host still does.
    listener = ns_listen(9009)
    try:
        deadline = time.time() + 30  # the listener starts on a busy machine
        while probe("192.168.1.3", 9009) != "open" and time.time() < deadline:
            time.sleep(0.5)
        check(probe("192.168.1.3", 9009) == "open", "the router's port is closed before the black list")
        b.d.switch_to.window(b.main)
        b.d.get(BASE + "web-filters.wy?page=detup&lang=en")
        b.settle()
        area = b.d.find_element(By.CSS_SELECTOR, "textarea[name='BLACK_IP']")
        area.clear()
        area.send_keys("192.168.1.3\n198.51.100.7")
        text = submit_and_wait(b, "FORM1")
        b.shot("blacklist-saved")
        b.no_faults("black list save")
        rules = in_ns("iptables", "-S", "LS_BLACK")
        for want in ("-A LS_BLACK -s 192.168.1.3/32 -j DROP", "-A LS_BLACK -d 198.51.100.7/32 -j DROP"):
            check(want in rules, f"no {want!r}:\n{rules}\npage: {text[:400]}")
        check(probe("192.168.1.3", 9009) == "closed", "a blocked address reaches the router")
        check(probe("192.168.1.2", 9009) == "open", "a free address no longer reaches the router")
        b.d.get(BASE + "web-filters.wy?page=detup&lang=en")
        b.settle()
        b.d.find_element(By.CSS_SELECTOR, "textarea[name='BLACK_IP']").clear()
        submit_and_wait(b, "FORM1")
        check(probe("192.168.1.3", 9009) == "open", "the address stays blocked after the list was emptied")
    finally:
        listener.kill()
        listener.wait()


def settings_field(b, key):
    """The field of a setting (not the anchor of the same name)."""
    return b.d.find_element(By.CSS_SELECTOR, ", ".join(
        f"form[name='FORM1'] {t}[name='{key}']" for t in ("input", "select")))


def save_settings(b, section, values):
    """Sets fields of a settings section (text fields and selects) and saves;
    returns the answer page's text."""
    settings_page(b, section)
    for key, value in values.items():
        el = settings_field(b, key)
        if el.tag_name == "select":
            Select(el).select_by_value(value)
        else:
            el.clear()
            el.send_keys(value)
    text = submit_and_wait(b, "FORM1")
    b.no_faults(f"save {section} {values}")
    return text


def reason(b, section, key):
    """The red note beside a setting's field ('' when there is none)."""
    settings_page(b, section)
    cell = settings_field(b, key).find_element(By.XPATH, "..")
    notes = cell.find_elements(By.CSS_SELECTOR, "small.red")
    return notes[0].text if notes else ""


def case_firewall_settings(b):
    # Each setting that said "saved" and did nothing: it changes the
    # kernel's rules now, or says beside it why it cannot.
    settings_page(b, "LAN")
    legend = b.d.find_element(By.CSS_SELECTOR, "td.red").text
    check("effect" in legend, f"the red legend: {legend!r}")
    check("Not applied while" in reason(b, "LIM", "LIMIT_IN"), "Limit in: no reason while its switch is off")
    cases = [
        ("LIM", {"TOTAL_LIMITS": "1", "LIMIT_IN": "500"}, "LS_LIMITS", "--hashlimit-above 500kb/s --hashlimit-mode dstip"),
        ("DEF", {"LAN_SYN_FLO": "20"}, "LS_FLOOD", "--hashlimit-above 20/sec --hashlimit-burst 20 --hashlimit-mode srcip --hashlimit-name ls_syn_lan"),
        ("IPS", {"ADMIN_IP1": "192.168.1.2"}, "LS_ADMIN", "-A LS_ADMIN -s 192.168.1.2/32 -j RETURN"),
        ("QOS", {"QOS_MAX_IN": "300"}, "LS_LIMITS", "--hashlimit-above 300kb/s --hashlimit-mode dstip --hashlimit-name ls_max_in"),
    ]
    for section, values, chain, want in cases:
        text = save_settings(b, section, values)
        rules = in_ns("iptables", "-S", chain)
        check(want in rules, f"{section} {values}: no {want!r} in:\n{rules}\npage: {text[:400]}")
        check(not reason(b, section, list(values)[-1]), f"{section} {values}: still marked as not applying")
    # The table size belongs to the whole machine: the site may not set it,
    # and says so beside the field.
    save_settings(b, "MISC", {"CONNTRACK_MAX": "77777"})
    note = reason(b, "MISC", "CONNTRACK_MAX")
    check("nf_conntrack_max=77777" in note, f"Most tracked connections: note {note!r}")
    # The administrator address restricts the admin port: back to open.
    save_settings(b, "IPS", {"ADMIN_IP1": ""})
    check("-A LS_ADMIN" not in in_ns("iptables", "-S", "LS_ADMIN"), "the admin rule stayed after the address was cleared")
    # The shaper switches: HTB runs and shows on; both off stop the shaping,
    # HTB on again builds it again.
    settings_page(b, "QOS")
    shown = Select(settings_field(b, "QOS_HTB")).first_selected_option.get_attribute("value")
    check(shown == "1", f"HTB runs but its switch shows {shown}")
    text = save_settings(b, "QOS", {"QOS_HTB": "0", "QOS_HFSC": "0"})
    qd = in_ns("tc", "qdisc", "show", "dev", "eth1")
    check("htb" not in qd, f"the shaping is off but eth1 holds:\n{qd}\npage: {text[:400]}")
    save_settings(b, "QOS", {"QOS_HTB": "1"})
    qd = in_ns("tc", "qdisc", "show", "dev", "eth1")
    check("htb" in qd, f"HTB switched on again, eth1 holds:\n{qd}")


def case_hosts(b):
    # A host added on the router page gets its class and appears in the
    # lists; removed, its class goes.
    router_page(b, "CLI")
    for name, value in (("newaddr", "192.168.1.44"), ("newname", "lab pc"), ("newin", "100"), ("newout", "20")):
        b.d.find_element(By.CSS_SELECTOR, f"form[name='FORM1'] [name='{name}']").send_keys(value)
    text = submit_and_wait(b, "FORM1")
    b.shot("host-added")
    b.no_faults("add host")
    check(" 44" in f" {setting_value('ALL')}", f"ALL: {setting_value('ALL')}; page: {text[:400]}")
    classes = in_ns("tc", "class", "show", "dev", "eth1")
    check("class htb 10:44 " in classes, f"no class for host 44 on eth1:\n{classes}")
    router_page(b, "CLI")
    check(b.d.find_elements(By.CSS_SELECTOR, "input[name='N44'][value='lab pc']"), "the router page does not list host 44")
    open_frameset(b)
    b.frame("imenu")
    opts = [o.text for o in b.d.find_elements(By.CSS_SELECTOR, "select[name='all'] option")]
    check("44 lab pc" in opts, f"host list bar options: {opts}")
    router_page(b, "CLI")
    Select(b.d.find_element(By.NAME, "delhost")).select_by_value("44")
    text = submit_and_wait(b, "FORM1")
    b.no_faults("remove host")
    check(" 44 " not in f" {setting_value('ALL')} ", f"ALL after the removal: {setting_value('ALL')}")
    classes = in_ns("tc", "class", "show", "dev", "eth1")
    check("10:44 " not in classes, f"host 44's class stayed:\n{classes}\npage: {text[:400]}")
    check(not os.path.exists("/ips/nam/44"), "host 44's name file stayed")


def menu_window(b, href):
    """Clicks the menu's toolbar button HREF and switches to the window it
    opens (its opener is the menu frame)."""
    b.frame("topek")
    before = set(b.d.window_handles)
    b.d.find_element(By.CSS_SELECTOR, f"a[href=\"{href}\"]").click()
    opened = b.new_windows(before)
    check(len(opened) == 1, f"{href} opened {len(opened)} windows")
    b.d.switch_to.window(opened[0])
    b.settle()


def case_menu(b):
    # What the menu shows follows what is done in the windows it opens: the
    # profile box names a profile as soon as it is saved, the host list bar
    # a renamed host without a reload, and the pause box holds its list.
    open_frameset(b)
    menu_window(b, "javascript:save()")
    b.d.find_element(By.NAME, "PROFILE").send_keys("evening")
    body = b.d.find_element(By.TAG_NAME, "body")
    b.d.find_element(By.CSS_SELECTOR, "input[type='submit']").click()
    WebDriverWait(b.d, 90).until(lambda d: gone(body))
    b.settle()
    b.no_faults("profile save")
    b.d.close()
    b.d.switch_to.window(b.main)
    check(read("/ips/sch/cur").strip() == "evening", "/ips/sch/cur does not name the saved profile")
    b.frame("topek")
    shown = b.d.find_element(By.NAME, "profile").get_attribute("value")
    check(shown == "evening", f"the menu's profile box shows {shown!r}")

    # The scheduler button: the saved profile, loaded every day at 06:30.
    menu_window(b, "javascript:sche()")
    Select(b.d.find_element(By.NAME, "PROFILES")).select_by_visible_text("evening")
    b.d.find_element(By.NAME, "AT").send_keys("06:30")
    body = b.d.find_element(By.TAG_NAME, "body")
    b.d.find_element(By.CSS_SELECTOR, "input[type='submit']").click()
    WebDriverWait(b.d, 90).until(lambda d: gone(body))
    b.settle()
    b.no_faults("profile schedule")
    b.d.close()
    b.d.switch_to.window(b.main)
    check(read("/ips/sch/dat") == "06:30 evening\n", f"/ips/sch/dat: {read('/ips/sch/dat')!r}")

    # The load window: the profile chosen, the page asks first, then the
    # profile is proved, stored and applied.
    menu_window(b, "javascript:load()")
    Select(b.d.find_element(By.NAME, "PROFILES")).select_by_visible_text("evening")
    body = b.d.find_element(By.TAG_NAME, "body")
    b.d.find_element(By.CSS_SELECTOR, "input[type='submit']").click()
    WebDriverWait(b.d, 15).until(expected_conditions.alert_is_present())
    b.d.switch_to.alert.accept()
    WebDriverWait(b.d, 90).until(lambda d: gone(body))
    b.settle()
    text = b.d.find_element(By.TAG_NAME, "body").text
    check("Loaded the profile evening" in text and "applied: shaping" in text, f"profile load: {text!r}")
    b.no_faults("profile load")
    b.d.close()
    b.d.switch_to.window(b.main)

    name = "front desk"
    menu_window(b, "javascript:retup()")
    field = b.d.find_element(By.CSS_SELECTOR, "form[name='FORM1'] [name='N4']")
    field.clear()
    field.send_keys(name)
    submit_and_wait(b, "FORM1")
    saved_note(b)
    b.no_faults("rename from the menu's window")
    b.d.close()
    b.d.switch_to.window(b.main)
    b.frame("imenu")
    try:
        WebDriverWait(b.d, 15).until(lambda d: f"4 {name}" in d.execute_script(
            "return Array.prototype.map.call(document.getElementsByTagName('option'),"
            " function (o) { return o.text; }).join('|')").split("|"))
    except TimeoutException:
        check(False, "the host list bar kept the old name of host 4")

    # Lists refreshed every second; the left one paused in the menu.
    open_frameset(b, options="&lrefr=1&rrefr=1")
    def marked(frame, mark=False):
        # A list frame may be between two documents: asked again.
        for _ in range(10):
            try:
                b.frame(frame)
                return b.d.execute_script("if (arguments[0]) window.marked = 1; return window.marked == 1", mark)
            except WebDriverException:
                time.sleep(0.3)
        raise Fault(f"the frame {frame} could not be asked")
    b.frame("topek")
    b.d.find_element(By.NAME, "refbox").click()
    marked("list", True)
    marked("list2", True)
    time.sleep(3)
    check(marked("list"), "the paused list was refreshed")
    check(not marked("list2"), "the list that is not paused was not refreshed")
    b.frame("topek")
    b.d.find_element(By.NAME, "refbox").click()
    time.sleep(3)
    check(not marked("list"), "the list was not refreshed again after the pause")
    b.d.switch_to.default_content()
    b.no_faults("menu")


def site_request(path, body=None):
    """(status, text) of a request to the site as a script sends it (no
    JavaScript): a GET, or a POST of the form-encoded BODY from the site's
    own origin."""
    req = urllib.request.Request(BASE + path, data=body.encode() if body is not None else None)
    req.add_header("Authorization", "Basic " + base64.b64encode(f"admin:{password}".encode()).decode())
    if body is not None:
        req.add_header("Origin", SITE)
        req.add_header("Content-Type", "application/x-www-form-urlencoded")
    try:
        with urllib.request.urlopen(req, timeout=120) as r:
            return r.status, r.read().decode("latin-1")
    except urllib.error.HTTPError as e:
        return e.code, e.read().decode("latin-1")


def twice(path, body, other=None):
    """The answers to the same POST sent twice at once (or to BODY and
    OTHER, one each)."""
    out = [None, None]
    bodies = (body, other if other is not None else body)

    def send(i):
        out[i] = site_request(path, bodies[i])[1]
    threads = [threading.Thread(target=send, args=(i,)) for i in (0, 1)]
    for t in threads:
        t.start()
    for t in threads:
        t.join(150)
    return out


def case_apply(b):
    # The form's Save button is off as soon as the form is sent.
    key = "QOS_BAND_OUT"
    settings_page(b, "QOS")
    settings_field(b, key).clear()
    settings_field(b, key).send_keys("650")
    button = b.d.find_element(By.CSS_SELECTOR, "form[name='FORM1'] input[type='submit']")
    off = b.d.execute_script("arguments[0].click(); return arguments[0].disabled;", button)
    check(off, "the Save button stays on while the save is sent")
    WebDriverWait(b.d, 90).until(lambda d: "web-settings.wy" in d.current_url and setting_value(key) == "650")
    b.settle()
    b.no_faults("save with the button off")

    # While a save waits and is applied, the answer already says so (it
    # streams through the web server), here in Polish: the test holds the
    # pages' save turn, so the apply waits until that line has arrived.
    os.makedirs("/ips/tmp", exist_ok=True)
    got = {"first": "", "rest": ""}
    tok645 = settings_token()

    def post():
        req = urllib.request.Request(BASE + "web-settings-apply.wy", data=f"{key}=645&lang=pl&tok={tok645}".encode())
        req.add_header("Authorization", "Basic " + base64.b64encode(f"admin:{password}".encode()).decode())
        req.add_header("Origin", SITE)
        with urllib.request.urlopen(req, timeout=120) as r:
            while "Sprawdzanie" not in got["first"]:
                chunk = r.read1(4096).decode("latin-1")
                if not chunk:
                    break
                got["first"] += chunk
            got["rest"] = r.read().decode("latin-1")
    with open("/ips/tmp/.save.lock", "a") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        t = threading.Thread(target=post)
        t.start()
        deadline = time.monotonic() + 30
        while "Sprawdzanie" not in got["first"] and time.monotonic() < deadline and t.is_alive():
            time.sleep(0.1)
        check("Sprawdzanie i stosowanie" in got["first"], f"no running line before the apply: {got['first'][-400:]!r}")
        check(setting_value(key) == "650", "saved before its turn")
    t.join(120)
    check("applied: shaping out" in got["rest"], f"the answer after the running line: {got['rest'][-600:]!r}")
    check(setting_value(key) == "645", f"{key}: {setting_value(key)}")

    # A value the kernel would refuse: nothing stored, the tree unchanged,
    # and back on the form the reason stands beside the field.
    conf, tree = read(CONFIG), in_ns("tc", "class", "show", "dev", "eth0")
    settings_page(b, "QOS")
    settings_field(b, key).clear()
    settings_field(b, key).send_keys("0")
    text = submit_and_wait(b, "FORM1")
    check("at least 1" in text, f"the answer to a band of 0: {text[:400]}")
    b.d.find_element(By.CSS_SELECTOR, "input[type='button']").click()
    WebDriverWait(b.d, 30).until(lambda d: d.find_elements(By.ID, f"note-{key}"))
    beside = b.d.find_element(By.ID, f"note-{key}").text
    check("Band out" in beside and "at least 1" in beside, f"beside the field: {beside!r}")
    b.no_faults("refused save")
    check(read(CONFIG) == conf, "a refused band changed the settings file")
    check(in_ns("tc", "class", "show", "dev", "eth0") == tree, "a refused band changed the tree")

    # The same form sent twice at once, as a script would (no JavaScript):
    # applied once; the other answer says so. With the same token, and with
    # two views of the form (a token each). Without a token the site issued,
    # a save is refused.
    tok = settings_token()
    two = (settings_token(), settings_token())
    for body, second, other in ((f"{key}=640&tok={tok}&lang=en", None, "sent twice"),
                                (f"{key}=630&tok={two[0]}&lang=en", f"{key}=630&tok={two[1]}&lang=en",
                                 "applied already")):
        answers = twice("web-settings-apply.wy", body, second)
        done = [a for a in answers if "applied: shaping out" in a]
        said = [a for a in answers if other in a]
        check(len(done) == 1 and len(said) == 1,
              f"{body}: {len(done)} applied, {len(said)} said '{other}':\n" + "\n----\n".join(a[-600:] for a in answers))
    check(setting_value(key) == "630", f"{key} after the double saves: {setting_value(key)}")
    for t in ("", "&tok=0123abcd"):
        answer = site_request("web-settings-apply.wy", f"{key}=620&lang=en{t}")[1]
        check("did not come from a page of this site" in answer, f"a save without its form's token: {answer[-400:]}")
    check(setting_value(key) == "630", f"{key} after saves without a token: {setting_value(key)}")


def settings_token():
    """A token the settings page issues for its form."""
    page = site_request("web-settings.wy?page=QOS&lang=en")[1]
    tok = re.search(r'name=tok value="([0-9a-f-]+)"', page)
    check(tok, "the settings form carries no token")
    return tok.group(1) if tok else ""


CASES = {
    "frames": case_frames,
    "toolbar": case_toolbar,
    "sections": case_sections,
    "setting": case_setting,
    "forwarding": case_forwarding,
    "rename": case_rename,
    "language": case_language,
    "polish": case_polish,
    "words": case_words,
    "lodz": case_lodz,
    "help": case_help,
    "forgery": case_forgery,
    "blacklist": case_blacklist,
    "firewall": case_firewall_settings,
    "hosts": case_hosts,
    "menu": case_menu,
    "apply": case_apply,
    "password": case_password,
}


def main():
    wanted = sys.argv[1:] or list(CASES)
    httpd = start_httpd()
    b = Browser("admin", password)
    failed = []
    try:
        b.login("web-frames.wy?lang=en")
        b.faults()
        for name in wanted:
            t = time.monotonic()
            try:
                CASES[name](b)
                print(f"ok   {name} ({time.monotonic() - t:.1f} s)", flush=True)
            except Exception as e:  # one case's fault must not hide the next
                failed.append(name)
                print(f"FAIL {name}: {e}", flush=True)
                if not isinstance(e, Fault):
                    traceback.print_exc()
                try:
                    b.shot(f"failed-{name}")
                    for w in b.d.window_handles:
                        if w != b.main:
                            b.d.switch_to.window(w)
                            b.d.close()
                    b.d.switch_to.window(b.main)
                    b.faults()
                except Exception:
                    pass
    finally:
        b.quit()
        httpd.terminate()
        httpd.wait()
    if failed:
        print("failed: " + " ".join(failed))
        return 1
    print(f"all {len(wanted)} browser cases passed; screenshots in {ART}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
