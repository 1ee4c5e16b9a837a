// A small HTTP CONNECT proxy on 127.0.0.1 for the tests: it carries TLS tunnels to loopback ports
// only and counts them.
//
//   node connect-proxy.mjs
//
// The first line on stdout is the proxy's address (http://127.0.0.1:N). A plain GET /tunnels to the
// proxy itself answers {"tunnels": n, "targets": ["127.0.0.1:port", ...]}. At most 64 tunnels, each
// closed after 30 s without traffic.
import * as http from 'node:http';
import * as net from 'node:net';

const MAX_TUNNELS = 64;
const IDLE_MS = 30000;
const targets = [];

const proxy = http.createServer((req, res) => {
  res.setHeader('Content-Type', 'application/json');
  if (req.method === 'GET' && req.url === '/tunnels') {
    res.end(JSON.stringify({ tunnels: targets.length, targets }));
  } else {
    res.statusCode = 405;
    res.end(JSON.stringify({ error: 'only CONNECT is carried' }));
  }
});

proxy.on('connect', (req, client, head) => {
  const [host, port] = req.url.split(':');
  if (host !== '127.0.0.1' || !/^[0-9]+$/.test(port ?? '') || targets.length >= MAX_TUNNELS) {
    client.end('HTTP/1.1 403 Forbidden\r\n\r\n');
    return;
  }
  targets.push(req.url);
  const upstream = net.connect(Number(port), host, () => {
    client.write('HTTP/1.1 200 Connection Established\r\n\r\n');
    if (head.length > 0) upstream.write(head);
    upstream.pipe(client);
    client.pipe(upstream);
  });
  for (const socket of [client, upstream]) {
    socket.setTimeout(IDLE_MS, () => socket.destroy());
    socket.on('error', () => { client.destroy(); upstream.destroy(); });
    socket.on('close', () => { client.destroy(); upstream.destroy(); });
  }
});

await new Promise((resolve, reject) => {
  proxy.once('error', reject);
  proxy.listen(0, '127.0.0.1', resolve);
});
process.stdout.write(`http://127.0.0.1:${proxy.address().port}\n`);
process.on('SIGTERM', () => { proxy.close(); process.exit(0); });
