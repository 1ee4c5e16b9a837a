// The OpenID provider the server's tests sign in against, on 127.0.0.1 only.
//
//   node provider.mjs [--port N] [--access-token-ttl S] [--id-token-ttl S] [--refresh-token-ttl S]
//                     [--device-code-ttl S] [--device-interval S] [--no-password-grant]
//                     [--tls-cert PEM --tls-key PEM] [--exact-redirect-uri URI] [strict provider options]
//
// --exact-redirect-uri: the only redirect address accepted, port included. With --tls-cert and
// --tls-key it serves https. Options that make it behave like stricter providers seen in the
// field, each alone:
//   --hide-grants-in-discovery   discovery's grant_types_supported leaves out password and refresh_token
//   --empty-refresh-errors       a refused refresh grant is answered HTTP 400 with an empty body
//   --refuse-public-revocation   revocation without client authentication is answered 401 invalid_client
//   --keep-refresh-scope         a refresh that asks for scopes the grant lacks is answered with the
//                                original scopes (said so in "scope") instead of invalid_scope
//   --lowercase-token-type       token answers say token_type "bearer"
//
// The first line on stdout is the issuer URL; everything else goes to stderr. Besides the provider,
// the same server answers POST /control/<action> with a JSON body, for tests only:
//   next-id-token {"mode": M}  the next ID token the token endpoint hands out is altered: "tampered",
//                              "expired", "wrong-audience", "wrong-issuer", "wrong-nonce",
//                              "multiple-audiences", "alg-none", "hs256", "unpublished-key"
//   next-token-members {"members": {...}}  the next successful token answer gets these members
//                              (replacing its own of the same name), e.g. an absurd expires_in
//   rotate-keys                new signing keys with new key ids; the JWKS then holds the new ones
//                              too, and every later ID token is signed with them
//   delay {"ms": N, "path": P} every request whose path starts with P (default all but /control)
//                              waits N ms before it is handled; {"ms": 0} ends it
//   drop {"count": N, "path": P} the next N requests whose path starts with P get their connection
//                              closed without an answer; answers {"dropped": n}, how many were so far
//   revoke-refresh-tokens      every refresh token issued so far becomes unknown (invalid_grant)
//   refresh-token-active {"token": T}  answers {"active": bool}
//   slow-down {"count": N}     the next N device polls that would be pending answer slow_down
//   fetches                    answers {"discovery": n, "jwks": n}: how often each was fetched
//   connections                answers {"connections": n}: TCP connections accepted so far (this one too)
//   device-polls               answers {"authorized_at": ms, "polls": [ms, ...]}: when the last device
//                              authorization was made and when the device code was polled since
// Device authorizations carry the interval --device-interval (default 1 s, so that tests are quick).
// --exact-redirect-uri makes the provider compare redirect addresses exactly, port included, as
// many deployed providers do: an authorization request with any other redirect_uri gets 400.
import * as crypto from 'node:crypto';
import * as fs from 'node:fs';
import * as http from 'node:http';
import * as https from 'node:https';
import * as querystring from 'node:querystring';
import { parseArgs } from 'node:util';

import Provider, { errors } from 'oidc-provider';

const { values: args } = parseArgs({
  options: {
    port: { type: 'string', default: '0' },
    'access-token-ttl': { type: 'string', default: '120' },
    'id-token-ttl': { type: 'string', default: '120' },
    'refresh-token-ttl': { type: 'string', default: '3600' },
    'device-code-ttl': { type: 'string', default: '120' },
    'device-interval': { type: 'string', default: '1' },
    'no-password-grant': { type: 'boolean', default: false },
    'tls-cert': { type: 'string' },
    'tls-key': { type: 'string' },
    'hide-grants-in-discovery': { type: 'boolean', default: false },
    'empty-refresh-errors': { type: 'boolean', default: false },
    'refuse-public-revocation': { type: 'boolean', default: false },
    'keep-refresh-scope': { type: 'boolean', default: false },
    'lowercase-token-type': { type: 'boolean', default: false },
    'exact-redirect-uri': { type: 'string', default: '' },
  },
});

const ACCOUNTS = {
  jane: {
    password: 'jane-password',
    claims: {
      sub: 'jane', name: 'Jane Doe', preferred_username: 'jane.doe', given_name: 'Jane', family_name: 'Doe',
      email: 'jane@example.test', email_verified: true,
      groups: ['qzsso.editors', 'qzsso.viewers'],
    },
  },
  // Every character a JSON string must escape that a command line can carry.
  quinn: {
    password: 'q"u\\o/t\te\u0001d',
    claims: { sub: 'quinn', name: 'Quinn', preferred_username: 'quinn' },
  },
  max: {
    password: 'max-password',
    claims: {
      sub: 'max', name: 'Max Mustermann', preferred_username: 'max', given_name: 'Max', family_name: 'Mustermann',
      email: 'max@example.test', email_verified: false,
      roles: 'auditor  reader',
    },
  },
};

function newSigningKeys() {
  const suffix = crypto.randomBytes(6).toString('hex');
  const rsa = crypto.generateKeyPairSync('rsa', { modulusLength: 2048 });
  const ec = crypto.generateKeyPairSync('ec', { namedCurve: 'P-256' });
  return {
    RS256: { alg: 'RS256', kid: `rsa-${suffix}`, privateKey: rsa.privateKey, publicKey: rsa.publicKey },
    ES256: { alg: 'ES256', kid: `ec-${suffix}`, privateKey: ec.privateKey, publicKey: ec.publicKey },
  };
}

function publicJwk(key) {
  return { ...key.publicKey.export({ format: 'jwk' }), kid: key.kid, alg: key.alg, use: 'sig' };
}

function privateJwk(key) {
  return { ...key.privateKey.export({ format: 'jwk' }), kid: key.kid, alg: key.alg, use: 'sig' };
}

// An adapter the control endpoint can reach into; the provider's own one keeps its store private.
const stores = new Map();
class MemoryAdapter {
  constructor(name) {
    if (!stores.has(name)) stores.set(name, new Map());
    this.store = stores.get(name);
  }

  async upsert(id, payload, expiresIn) {
    this.store.set(id, { payload, expiresAt: expiresIn ? Date.now() + expiresIn * 1000 : Infinity });
  }

  async find(id) {
    const entry = this.store.get(id);
    if (!entry) return undefined;
    if (entry.expiresAt < Date.now()) {
      this.store.delete(id);
      return undefined;
    }
    return entry.payload;
  }

  async findByUserCode(userCode) {
    for (const [id, entry] of this.store) if (entry.payload.userCode === userCode) return this.find(id);
    return undefined;
  }

  async findByUid(uid) {
    for (const [id, entry] of this.store) if (entry.payload.uid === uid) return this.find(id);
    return undefined;
  }

  async consume(id) {
    const entry = this.store.get(id);
    if (entry) entry.payload.consumed = Math.floor(Date.now() / 1000);
  }

  async destroy(id) {
    this.store.delete(id);
  }

  async revokeByGrantId(grantId) {
    for (const store of stores.values()) {
      for (const [id, entry] of store) if (entry.payload.grantId === grantId) store.delete(id);
    }
  }
}

const tls = Boolean(args['tls-cert'] && args['tls-key']);
const server = tls
  ? https.createServer({ cert: fs.readFileSync(args['tls-cert']), key: fs.readFileSync(args['tls-key']) })
  : http.createServer();
let connections = 0;
server.on(tls ? 'secureConnection' : 'connection', () => { connections += 1; });
await new Promise((resolve, reject) => {
  server.once('error', reject);
  server.listen(Number(args.port), '127.0.0.1', resolve);
});
const issuer = `${tls ? 'https' : 'http'}://127.0.0.1:${server.address().port}`;

let currentKeys = newSigningKeys();
const retiredKeys = [];
const client = (clientId, idTokenAlg) => ({
  client_id: clientId,
  client_name: 'QzSSO test client',
  application_type: 'native',
  token_endpoint_auth_method: 'none',
  id_token_signed_response_alg: idTokenAlg,
  redirect_uris: ['http://127.0.0.1/callback'],
  post_logout_redirect_uris: ['http://127.0.0.1/signed-out'],
  response_types: ['code'],
  grant_types: [
    'authorization_code', 'refresh_token', 'urn:ietf:params:oauth:grant-type:device_code',
    ...(args['no-password-grant'] ? [] : ['password']),
  ],
});

const configuration = {
  adapter: MemoryAdapter,
  clients: [
    client('qzsso-test', 'RS256'),
    client('qzsso-test-es256', 'ES256'),
    // A confidential client, authenticated with HTTP Basic.
    {
      client_id: 'qzsso-test-confidential',
      client_secret: 'confidential-client-secret',
      token_endpoint_auth_method: 'client_secret_basic',
      redirect_uris: ['https://app.example.test/callback'],
      response_types: ['code'],
      grant_types: ['authorization_code', 'refresh_token', ...(args['no-password-grant'] ? [] : ['password'])],
    },
  ],
  jwks: { keys: [privateJwk(currentKeys.RS256), privateJwk(currentKeys.ES256)] },
  cookies: { keys: [crypto.randomBytes(32).toString('hex')] },
  scopes: ['openid', 'offline_access', 'profile', 'email', 'api.read', 'api.write'],
  claims: {
    openid: ['sub'],
    profile: ['name', 'preferred_username', 'given_name', 'family_name', 'groups', 'roles'],
    email: ['email', 'email_verified'],
  },
  async findAccount(ctx, id) {
    const account = ACCOUNTS[id];
    if (!account) return undefined;
    return { accountId: id, async claims() { return { ...account.claims }; } };
  },
  features: {
    devInteractions: { enabled: true },
    deviceFlow: { enabled: true },
    // Resource servers in tests (the git server) ask whether a token is live, as the confidential client.
    introspection: { enabled: true },
    revocation: { enabled: true },
    rpInitiatedLogout: { enabled: true },
    userinfo: { enabled: true },
  },
  // Every grant of a client allowed to refresh gets a refresh token, offline_access or not.
  issueRefreshToken: async (ctx, theClient) => theClient.grantTypeAllowed('refresh_token'),
  ttl: {
    AccessToken: Number(args['access-token-ttl']),
    IdToken: Number(args['id-token-ttl']),
    RefreshToken: Number(args['refresh-token-ttl']),
    DeviceCode: Number(args['device-code-ttl']),
    Grant: 3600,
    Interaction: 600,
    Session: 3600,
    AuthorizationCode: 60,
  },
};

const provider = new Provider(issuer, configuration);

// The automation login: the resource owner password grant, registered as the provider allows.
async function passwordGrant(ctx) {
  const { username, password, scope } = ctx.oidc.params;
  const account = ACCOUNTS[username];
  if (!account || account.password !== password) throw new errors.InvalidGrant('invalid credentials');
  const theClient = ctx.oidc.client;
  const allowed = new Set(configuration.scopes);
  const requested = (scope || 'openid').split(' ').filter((s) => allowed.has(s));
  if (!requested.includes('openid')) requested.unshift('openid');
  const scopeText = requested.join(' ');

  const grant = new provider.Grant({ accountId: username, clientId: theClient.clientId });
  grant.addOIDCScope(scopeText);
  const grantId = await grant.save();
  const authTime = Math.floor(Date.now() / 1000);

  const at = new provider.AccessToken({
    accountId: username, client: theClient, grantId, scope: scopeText, gty: 'password',
  });
  const accessToken = await at.save();
  const rt = new provider.RefreshToken({
    accountId: username, client: theClient, grantId, scope: scopeText, gty: 'password', rotations: 0, authTime,
  });
  const refreshToken = await rt.save();
  const idToken = new provider.IdToken({ sub: username, auth_time: authTime }, { ctx });
  idToken.scope = 'openid';
  const id_token = await idToken.issue({ use: 'idtoken' });

  ctx.body = {
    access_token: accessToken, expires_in: at.expiration, token_type: 'Bearer', id_token,
    refresh_token: refreshToken, scope: scopeText,
  };
}
if (!args['no-password-grant']) {
  provider.registerGrantType('password', passwordGrant, ['username', 'password', 'scope']);
}

// Control state for the tests.
let nextIdTokenMode = null;
let nextTokenMembers = null;
let delay = { ms: 0, path: '/' };
let slowDowns = 0;
let drops = { count: 0, path: '/', dropped: 0 };
const fetches = { discovery: 0, jwks: 0 };
let deviceAuthorizedAt = 0;
let devicePolls = [];
const DEVICE_GRANT = 'urn:ietf:params:oauth:grant-type:device_code';

function b64url(value) {
  return Buffer.from(typeof value === 'string' ? value : JSON.stringify(value)).toString('base64url');
}

function sign(header, payload, key) {
  const input = `${b64url(header)}.${b64url(payload)}`;
  const signature = key.alg === 'ES256'
    ? crypto.sign('sha256', Buffer.from(input), { key: key.privateKey, dsaEncoding: 'ieee-p1363' })
    : crypto.sign('sha256', Buffer.from(input), key.privateKey);
  return `${input}.${signature.toString('base64url')}`;
}

function alterIdToken(idToken, mode) {
  const [headerPart, payloadPart, signaturePart] = idToken.split('.');
  const header = JSON.parse(Buffer.from(headerPart, 'base64url'));
  const payload = JSON.parse(Buffer.from(payloadPart, 'base64url'));
  const key = currentKeys[header.alg] ?? currentKeys.RS256;
  const now = Math.floor(Date.now() / 1000);
  switch (mode) {
    case 'tampered':
      return `${headerPart}.${b64url({ ...payload, sub: 'max' })}.${signaturePart}`;
    case 'expired':
      return sign(header, { ...payload, iat: now - 7200, exp: now - 3600 }, key);
    case 'wrong-audience':
      return sign(header, { ...payload, aud: 'somebody-else' }, key);
    case 'multiple-audiences':
      return sign(header, { ...payload, aud: [payload.aud, 'somebody-else'], azp: payload.aud }, key);
    case 'wrong-issuer':
      return sign(header, { ...payload, iss: 'http://127.0.0.1:1' }, key);
    case 'wrong-nonce':
      return sign(header, { ...payload, nonce: 'not-the-nonce-that-was-sent' }, key);
    case 'alg-none':
      return `${b64url({ alg: 'none', typ: 'JWT' })}.${payloadPart}.`;
    case 'hs256': {
      // The classic confusion: the public key's PEM text used as an HMAC secret.
      const secret = currentKeys.RS256.publicKey.export({ format: 'pem', type: 'spki' });
      const input = `${b64url({ alg: 'HS256', typ: 'JWT', kid: currentKeys.RS256.kid })}.${payloadPart}`;
      return `${input}.${crypto.createHmac('sha256', secret).update(input).digest('base64url')}`;
    }
    case 'unpublished-key': {
      // Signed properly, but with a key the provider never publishes.
      const stray = newSigningKeys()[header.alg === 'ES256' ? 'ES256' : 'RS256'];
      return sign({ ...header, kid: 'never-published' }, payload, stray);
    }
    case 'resign':
      return sign({ ...header, kid: key.kid }, payload, key);
    default:
      throw new Error(`unknown id token mode ${mode}`);
  }
}

async function readJson(req) {
  const chunks = [];
  for await (const chunk of req) chunks.push(chunk);
  const text = Buffer.concat(chunks).toString();
  return text ? JSON.parse(text) : {};
}

async function control(action, body) {
  switch (action) {
    case 'next-id-token':
      nextIdTokenMode = body.mode;
      return {};
    case 'next-token-members':
      nextTokenMembers = body.members ?? null;
      return {};
    case 'rotate-keys':
      retiredKeys.push(currentKeys);
      currentKeys = newSigningKeys();
      return { kids: [currentKeys.RS256.kid, currentKeys.ES256.kid] };
    case 'delay':
      delay = { ms: Number(body.ms || 0), path: body.path || '/' };
      return {};
    case 'revoke-refresh-tokens': {
      const store = stores.get('RefreshToken');
      const count = store ? store.size : 0;
      if (store) store.clear();
      return { revoked: count };
    }
    case 'drop':
      drops = { count: Number(body.count || 0), path: body.path || '/', dropped: drops.dropped };
      return { dropped: drops.dropped };
    case 'slow-down':
      slowDowns = Number(body.count || 1);
      return {};
    case 'fetches':
      return { ...fetches };
    case 'connections':
      return { connections };
    case 'device-polls':
      return { authorized_at: deviceAuthorizedAt, polls: devicePolls };
    case 'refresh-token-active': {
      const token = await provider.RefreshToken.find(String(body.token || ''));
      return { active: Boolean(token && !token.isExpired && !token.consumed) };
    }
    default:
      return null;
  }
}

// Reads the token request ahead of the provider and narrows a refresh's scope to what its grant
// holds; the provider then answers the original scopes and names them in "scope".
async function keepRefreshScope(ctx) {
  const chunks = [];
  for await (const chunk of ctx.req) chunks.push(chunk);
  const form = querystring.parse(Buffer.concat(chunks).toString());
  if (form.grant_type === 'refresh_token' && typeof form.scope === 'string') {
    const token = await provider.RefreshToken.find(String(form.refresh_token || ''));
    if (token) {
      const held = new Set(token.scope.split(' '));
      form.scope = form.scope.split(' ').filter((scope) => held.has(scope)).join(' ');
    }
  }
  ctx.req.body = form;  // the provider's body parser takes an already read body from here
}

provider.use(async (ctx, next) => {
  if (ctx.path.startsWith('/control/')) {
    const answer = await control(ctx.path.slice('/control/'.length), await readJson(ctx.req));
    ctx.status = answer ? 200 : 404;
    ctx.body = answer ?? { error: 'unknown control action' };
    return;
  }
  if (args['refuse-public-revocation'] && ctx.path === '/token/revocation' && !ctx.get('authorization')) {
    ctx.status = 401;
    ctx.body = { error: 'invalid_client', error_description: 'public clients may not revoke tokens' };
    return;
  }
  if (args['keep-refresh-scope'] && ctx.path === '/token' && ctx.method === 'POST') await keepRefreshScope(ctx);
  const exactRedirect = args['exact-redirect-uri'];
  if (exactRedirect && ctx.path === '/auth' && ctx.query.redirect_uri !== exactRedirect) {
    ctx.status = 400;
    ctx.type = 'text/plain';
    ctx.body = 'redirect_uri is not the registered address';
    return;
  }
  if (ctx.path === '/.well-known/openid-configuration') fetches.discovery += 1;
  if (ctx.path === '/jwks') fetches.jwks += 1;
  if (drops.count > 0 && ctx.path.startsWith(drops.path)) {
    drops.count -= 1;
    drops.dropped += 1;
    ctx.req.socket.destroy();
    ctx.respond = false;
    return;
  }
  if (delay.ms > 0 && ctx.path.startsWith(delay.path)) {
    await new Promise((resolve) => { setTimeout(resolve, delay.ms); });
  }
  await next();
  if (ctx.path === '/device/auth' && ctx.body && typeof ctx.body === 'object' && ctx.body.device_code) {
    ctx.body = { ...ctx.body, interval: Number(args['device-interval']) };
    deviceAuthorizedAt = Date.now();
    devicePolls = [];
  }
  if (ctx.path === '/token' && ctx.oidc?.params?.grant_type === DEVICE_GRANT) {
    devicePolls.push(Date.now());
    if (slowDowns > 0 && ctx.body?.error === 'authorization_pending') {
      slowDowns -= 1;
      ctx.body = { error: 'slow_down', error_description: 'you are polling too quickly' };
    }
  }
  if (ctx.path === '/.well-known/openid-configuration' && args['hide-grants-in-discovery'] && ctx.body) {
    const hidden = new Set(['password', 'refresh_token']);
    ctx.body = { ...ctx.body, grant_types_supported: ctx.body.grant_types_supported.filter((g) => !hidden.has(g)) };
  }
  if (ctx.path === '/token' && args['empty-refresh-errors'] && ctx.oidc?.params?.grant_type === 'refresh_token'
      && ctx.status >= 400) {
    ctx.body = '';
    ctx.status = 400;
  }
  if (ctx.path === '/token' && args['lowercase-token-type'] && ctx.body?.token_type) {
    ctx.body = { ...ctx.body, token_type: 'bearer' };
  }
  const rotated = retiredKeys.length > 0;
  if (ctx.path === '/token' && ctx.body && typeof ctx.body === 'object' && ctx.body.id_token) {
    const mode = nextIdTokenMode ?? (rotated ? 'resign' : null);
    nextIdTokenMode = null;
    if (mode) ctx.body = { ...ctx.body, id_token: alterIdToken(ctx.body.id_token, mode) };
  }
  if (ctx.path === '/token' && nextTokenMembers && ctx.body && typeof ctx.body === 'object' && ctx.body.access_token) {
    ctx.body = { ...ctx.body, ...nextTokenMembers };
    nextTokenMembers = null;
  }
  if (ctx.path === '/jwks' && rotated && ctx.body && Array.isArray(ctx.body.keys)) {
    ctx.body = { keys: [...ctx.body.keys, publicJwk(currentKeys.RS256), publicJwk(currentKeys.ES256)] };
  }
});

server.on('request', provider.callback());
process.stdout.write(`${issuer}\n`);
process.on('SIGTERM', () => { server.close(); process.exit(0); });
