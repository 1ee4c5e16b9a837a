// A forward HTTP proxy for the tests, on 127.0.0.1 only, that asks for HTTP Basic credentials.
//
//   QZSSO_TEST_PROXY_PASSWORD=P node proxy.mjs --user U
//
// The password comes in the environment, which only its own user can read, not on the command
// line, which every local user can.
// The first line on stdout is the port. Requests with an absolute address and the right
// Proxy-Authorization are passed on to loopback hosts only; any other gets 407. A request for
// /stats made to the proxy itself answers {"forwarded": n, "refused": n}.
import * as http from 'node:http';
import { parseArgs } from 'node:util';

const { values: args } = parseArgs({
  options: { user: { type: 'string' } },
});
const password = process.env.QZSSO_TEST_PROXY_PASSWORD ?? '';
const expected = `Basic ${Buffer.from(`${args.user}:${password}`).toString('base64')}`;
const stats = { forwarded: 0, refused: 0 };

const server = http.createServer((req, res) => {
  if (req.url === '/stats') {
    res.writeHead(200, { 'Content-Type': 'application/json' });
    res.end(JSON.stringify(stats));
    return;
  }
  let target;
  try {
    target = new URL(req.url);
  } catch {
    res.writeHead(400);
    res.end();
    return;
  }
  if (req.headers['proxy-authorization'] !== expected) {
    stats.refused += 1;
    res.writeHead(407, { 'Proxy-Authenticate': 'Basic realm="qzsso-test"', 'Content-Length': '0' });
    res.end();
    return;
  }
  if (target.protocol !== 'http:' || !['127.0.0.1', 'localhost'].includes(target.hostname)) {
    res.writeHead(403);
    res.end();
    return;
  }
  stats.forwarded += 1;
  const headers = { ...req.headers };
  delete headers['proxy-authorization'];
  delete headers['proxy-connection'];
  const upstream = http.request(
    { host: target.hostname, port: target.port, path: target.pathname + target.search, method: req.method, headers },
    (answer) => {
      res.writeHead(answer.statusCode, answer.headers);
      answer.pipe(res);
    },
  );
  upstream.on('error', () => {
    res.writeHead(502);
    res.end();
  });
  req.pipe(upstream);
});

server.listen(0, '127.0.0.1', () => {
  process.stdout.write(`${server.address().port}\n`);
});
process.on('SIGTERM', () => server.close(() => process.exit(0)));
