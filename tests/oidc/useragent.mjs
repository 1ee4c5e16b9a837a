// Plays the person in the browser: plain HTTP with a cookie jar against the provider's pages.
//
//   node useragent.mjs browser <authorization-url> <login> [--abort]
//   node useragent.mjs device <verification-uri> <user-code> <login> [--abort]
//
// browser: opens the address (the provider's, or the application's loopback start address that
// redirects there), follows the provider's redirects, signs in and consents, and finally delivers the
// provider's redirect to the loopback listener it names. device: enters the user code, confirms,
// signs in and consents. --abort refuses at the sign-in page instead. The last stdout line is JSON:
// {"ok": true, "status": <listener's HTTP status>, "body": <listener's page>} or {"ok": false, "error": ...}.
// Every run is bounded: at most 25 requests, 20 s in all.
import { parseArgs } from 'node:util';

const { positionals, values } = parseArgs({
  allowPositionals: true,
  options: { abort: { type: 'boolean', default: false } },
});
const [mode, ...rest] = positionals;

setTimeout(() => finish({ ok: false, error: 'user agent timed out' }, 2), 20000).unref();

function finish(result, code = 0) {
  process.stdout.write(`${JSON.stringify(result)}\n`);
  process.exit(code);
}

const jar = new Map();
function remember(response) {
  for (const cookie of response.headers.getSetCookie()) {
    const [pair] = cookie.split(';');
    const index = pair.indexOf('=');
    const name = pair.slice(0, index).trim();
    const value = pair.slice(index + 1).trim();
    if (value === '' || /expires=Thu, 01 Jan 1970/i.test(cookie)) jar.delete(name);
    else jar.set(name, value);
  }
}
const cookieHeader = () => [...jar].map(([name, value]) => `${name}=${value}`).join('; ');

let requests = 0;
async function request(url, body) {
  requests += 1;
  if (requests > 25) finish({ ok: false, error: 'too many requests' }, 2);
  const init = { redirect: 'manual', headers: { cookie: cookieHeader() } };
  if (body) {
    init.method = 'POST';
    init.body = new URLSearchParams(body).toString();
    init.headers['content-type'] = 'application/x-www-form-urlencoded';
  }
  const response = await fetch(url, init);
  remember(response);
  return response;
}

function attribute(tag, name) {
  const match = tag.match(new RegExp(`\\b${name}="([^"]*)"`));
  return match ? match[1].replace(/&amp;/g, '&') : undefined;
}

// The first form on the page, with its hidden fields and the names of its visible ones.
function firstForm(html, base) {
  const formMatch = html.match(/<form\b[^>]*>([\s\S]*?)<\/form>/);
  if (!formMatch) return undefined;
  const openTag = formMatch[0].match(/<form\b[^>]*>/)[0];
  const fields = {};
  for (const input of formMatch[1].match(/<input\b[^>]*>/g) ?? []) {
    const name = attribute(input, 'name');
    if (name) fields[name] = attribute(input, 'value') ?? '';
  }
  return { action: new URL(attribute(openTag, 'action') ?? base, base).href, fields };
}

async function run() {
  const [start, ...more] = rest;
  const userCode = mode === 'device' ? more.shift() : undefined;
  const login = more.shift();
  if (!start || !login || (mode !== 'browser' && mode !== 'device')) {
    finish({ ok: false, error: 'usage: browser <url> <login> | device <uri> <user-code> <login>' }, 2);
  }
  let providerOrigin = new URL(start).origin;
  let response = await request(start);
  let url = start;
  // The application's one-time loopback start address sends the browser on to the provider.
  if (new URL(start).pathname.startsWith('/start/') && response.status === 302) {
    url = new URL(response.headers.get('location'), start).href;
    providerOrigin = new URL(url).origin;
    response = await request(url);
  }
  for (;;) {
    if (response.status >= 300 && response.status < 400) {
      const location = new URL(response.headers.get('location'), url);
      if (location.origin !== providerOrigin) {
        // The redirect back to the application: deliver it like a browser would, without cookies.
        const delivered = await fetch(location.href, { redirect: 'manual' });
        finish({ ok: true, status: delivered.status, body: await delivered.text() });
      }
      url = location.href;
      response = await request(url);
      continue;
    }
    const html = await response.text();
    if (response.status !== 200) finish({ ok: false, error: `provider page ${url} answered ${response.status}`, body: html }, 1);
    if (/Sign-in Success/.test(html)) finish({ ok: true, status: 200, body: 'device sign-in done' });
    if (/request was interrupted/.test(html)) finish({ ok: true, status: 200, body: 'device sign-in aborted' });
    const form = firstForm(html, url);
    if (!form) finish({ ok: false, error: `no form on ${url}`, body: html }, 1);
    if ('login' in form.fields && values.abort) {
      const abort = html.match(/href="([^"]*\/abort)"/);
      url = new URL(abort[1], url).href;
      response = await request(url);
      continue;
    }
    if ('login' in form.fields) {
      form.fields.login = login;
      form.fields.password = 'any';
    }
    if ('user_code' in form.fields && !form.fields.user_code) form.fields.user_code = userCode;
    if ('confirm' in form.fields && values.abort) {
      delete form.fields.confirm;
      form.fields.abort = 'yes';
    }
    url = form.action;
    response = await request(url, form.fields);
  }
}

run().catch((error) => finish({ ok: false, error: String(error) }, 1));
