// Plays the person in a real browser: Debian's Chromium, headless, driven by puppeteer-core.
//
//   node driver.mjs '<scenario JSON>'
//
// The scenario: {"start": address to open (the application's start address, or the provider's), "login": account at the provider's sign-in page,
// "abort": refuse there instead, "pauseFile": print "at-login" and wait until this file exists
// before signing in, "cookieBytes": cookies of that size set for the loopback address first,
// "reload": reload the page the redirect showed, "secondTab": open the redirect in a second tab,
// "bigHeader": open the redirect once more with a request header of that many bytes}.
// stdout: "at-login" when asked for, then one JSON line: {"ok": true, "callback": {"status",
// "outcome", "waitedMs", "url"}, "reload": {...}, "secondTab": {...}, "favicon": {...}, "big": {...}}
// or {"ok": false, "error": ...}. The whole run is bounded to 60 s.
import * as fs from 'node:fs';
import * as os from 'node:os';
import * as path from 'node:path';

import puppeteer from 'puppeteer-core';

const scenario = JSON.parse(process.argv[2] ?? '{}');
let browser;
let profile;

async function finish(result, code = 0) {
  process.stdout.write(`${JSON.stringify(result)}\n`);
  try {
    if (browser) await browser.close();
  } catch {
    // the browser is gone already
  }
  if (profile) fs.rmSync(profile, { recursive: true, force: true });
  process.exit(code);
}

setTimeout(() => { finish({ ok: false, error: 'the browser driver timed out' }, 2); }, 60000).unref();

async function outcomeOf(page) {
  return page.evaluate(() => document.getElementById('outcome')?.textContent ?? document.body?.innerText ?? '');
}

// Opens url in page and reports the answer and the page's outcome heading; status 0 and the
// browser's error when nothing answered (a closed port).
async function visit(page, url) {
  try {
    const response = await page.goto(url, { waitUntil: 'load', timeout: 40000 });
    return { status: response ? response.status() : 0, outcome: await outcomeOf(page) };
  } catch (error) {
    return { status: 0, outcome: '', error: String(error) };
  }
}

async function waitForFile(file) {
  while (!fs.existsSync(file)) await new Promise((resolve) => { setTimeout(resolve, 50); });
}

async function run() {
  profile = fs.mkdtempSync(path.join(os.tmpdir(), 'qzsso-chromium-'));
  const args = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', `--user-data-dir=${profile}`];
  // Chromium's sandbox cannot start as root; as any other user it stays on.
  if (process.getuid() === 0) args.push('--no-sandbox');
  browser = await puppeteer.launch({ executablePath: '/usr/bin/chromium', headless: true, args, timeout: 30000 });
  const page = await browser.newPage();
  // The application's loopback origin: the start address's, or, for the provider's own address,
  // its redirect_uri's.
  const startUrl = new URL(scenario.start);
  const redirect = startUrl.searchParams.get('redirect_uri');
  const startOrigin = redirect ? new URL(redirect).origin : startUrl.origin;
  if (scenario.cookieBytes) {
    const cookies = [];
    for (let i = 0; i * 3000 < scenario.cookieBytes; i += 1) {
      cookies.push({ name: `filler${i}`, value: 'x'.repeat(3000), url: startOrigin });
    }
    await browser.setCookie(...cookies);
  }

  // When the redirect back to the application was sent, and when its answer came.
  const sentAt = new Map();
  let callback;
  page.on('request', (request) => { sentAt.set(request.url(), Date.now()); });
  page.on('response', (response) => {
    const url = response.url();
    const origin = new URL(url).origin;
    if (origin !== startOrigin || url.includes('/start/') || url.includes('favicon')) return;
    if (callback) return;
    callback = { url, status: response.status(), waitedMs: Date.now() - (sentAt.get(url) ?? Date.now()) };
  });

  await page.goto(scenario.start, { waitUntil: 'load', timeout: 40000 });
  if (!page.url().startsWith(startOrigin) || callback === undefined) {
    // At the provider: its sign-in page, then its consent page.
    await page.waitForSelector('input[name="login"]', { timeout: 20000 });
    if (scenario.pauseFile) {
      process.stdout.write('at-login\n');
      await waitForFile(scenario.pauseFile);
    }
    if (scenario.abort) {
      await Promise.all([page.waitForNavigation({ waitUntil: 'load', timeout: 40000 }),
        page.click('a[href$="/abort"]')]);
    } else {
      await page.type('input[name="login"]', scenario.login ?? 'jane');
      await page.type('input[name="password"]', 'any');
      await Promise.all([page.waitForNavigation({ waitUntil: 'load', timeout: 40000 }),
        page.click('button[type="submit"]')]);
      if (!page.url().startsWith(startOrigin)) {
        await Promise.all([page.waitForNavigation({ waitUntil: 'load', timeout: 40000 }),
          page.click('button[type="submit"]')]);
      }
    }
  }
  if (!callback) finish({ ok: false, error: `never came back to the application; at ${page.url()}` }, 1);
  const result = { ok: true, callback: { ...callback, outcome: await outcomeOf(page) } };
  result.favicon = await visit(await browser.newPage(), `${startOrigin}/favicon.ico`);
  if (scenario.reload) result.reload = await visit(page, page.url());
  if (scenario.secondTab) result.secondTab = await visit(await browser.newPage(), callback.url);
  if (scenario.bigHeader) {
    const big = await browser.newPage();
    await big.setExtraHTTPHeaders({ 'x-filler': 'y'.repeat(scenario.bigHeader) });
    result.big = await visit(big, callback.url);
  }
  await finish(result);
}

run().catch((error) => finish({ ok: false, error: String(error && error.stack ? error.stack : error) }, 1));
