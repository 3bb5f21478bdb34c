// Local S3 peer for the integration tests: s3rver on a private port behind a Signature Version 4
// check built on AWS's own signer. A request whose payload hash or signature is wrong, or that
// carries an unknown key id or no signature at all, is refused with 403 as real providers do; the
// rest is forwarded to s3rver unchanged (without the authorization header, which s3rver does not
// check for Version 4).
//
// Usage: node peer.js --dir <folder> --bucket <name> [--bucket <name>…]
// The access key id and secret come from the environment (KORVEL_S3_PEER_KEY_ID,
// KORVEL_S3_PEER_SECRET). Both servers listen on 127.0.0.1 with ports picked by the system; the
// line "READY <port>" on standard output gives the port of the checked front. The peer exits when
// its standard input closes, so it never outlives the test that started it.
//
// Test controls (unsigned, on the front port):
//   POST /__peer/fault?status=503&count=2   the next `count` requests answer `status` (empty body)
//   GET  /__peer/requests                    "<n>" requests seen so far (excluding controls)
'use strict';

const crypto = require('crypto');
const http = require('http');
const S3rver = require('s3rver');
const { SignatureV4 } = require('@aws-sdk/signature-v4');

class Sha256 {
  constructor(secret) {
    this.hash = secret ? crypto.createHmac('sha256', Buffer.from(secret)) : crypto.createHash('sha256');
  }
  update(data) {
    this.hash.update(Buffer.from(data));
  }
  async digest() {
    return new Uint8Array(this.hash.digest());
  }
}

function args() {
  const out = { dir: null, buckets: [] };
  const a = process.argv.slice(2);
  for (let i = 0; i < a.length; i++) {
    if (a[i] === '--dir') out.dir = a[++i];
    else if (a[i] === '--bucket') out.buckets.push(a[++i]);
  }
  if (!out.dir) throw new Error('--dir is required');
  return out;
}

function xmlError(res, status, code, message) {
  const body =
    '<?xml version="1.0" encoding="UTF-8"?>\n' +
    `<Error><Code>${code}</Code><Message>${message}</Message></Error>`;
  res.writeHead(status, { 'content-type': 'application/xml', 'content-length': Buffer.byteLength(body) });
  res.end(body);
}

// x-amz-date "20130524T000000Z" as a Date.
function parseAmzDate(v) {
  const m = /^(\d{4})(\d{2})(\d{2})T(\d{2})(\d{2})(\d{2})Z$/.exec(v || '');
  if (!m) return null;
  return new Date(Date.UTC(+m[1], +m[2] - 1, +m[3], +m[4], +m[5], +m[6]));
}

function parseQuery(raw) {
  const query = {};
  if (!raw) return query;
  for (const piece of raw.split('&')) {
    if (!piece) continue;
    const eq = piece.indexOf('=');
    const name = decodeURIComponent(eq < 0 ? piece : piece.slice(0, eq));
    const value = eq < 0 ? '' : decodeURIComponent(piece.slice(eq + 1));
    if (name in query) query[name] = [].concat(query[name], value);
    else query[name] = value;
  }
  return query;
}

// Returns null when the request is correctly signed, else [code, message].
async function check(req, body, keyId, secret) {
  const auth = req.headers['authorization'];
  if (!auth) return ['AccessDenied', 'Access Denied'];
  const m = /^AWS4-HMAC-SHA256 Credential=([^/]+)\/(\d{8})\/([^/]+)\/s3\/aws4_request, ?SignedHeaders=([^,]+), ?Signature=([0-9a-f]{64})$/.exec(auth);
  if (!m) return ['AuthorizationHeaderMalformed', 'The authorization header is malformed'];
  const [, akid, date, region, signedHeaders, signature] = m;
  if (akid !== keyId) return ['InvalidAccessKeyId', 'The AWS Access Key Id you provided does not exist in our records.'];
  const when = parseAmzDate(req.headers['x-amz-date']);
  if (!when || req.headers['x-amz-date'].slice(0, 8) !== date) {
    return ['SignatureDoesNotMatch', 'x-amz-date is missing or does not match the credential scope'];
  }
  const bodyHash = crypto.createHash('sha256').update(body).digest('hex');
  if (req.headers['x-amz-content-sha256'] !== bodyHash) {
    return ['SignatureDoesNotMatch', 'The provided x-amz-content-sha256 header does not match what was computed.'];
  }
  const q = req.url.indexOf('?');
  const headers = {};
  for (const name of signedHeaders.split(';')) {
    if (req.headers[name] === undefined) return ['SignatureDoesNotMatch', `signed header ${name} is missing`];
    headers[name] = req.headers[name];
  }
  const request = {
    method: req.method,
    protocol: 'http:',
    hostname: req.headers['host'],
    path: q < 0 ? req.url : req.url.slice(0, q),
    query: parseQuery(q < 0 ? '' : req.url.slice(q + 1)),
    headers,
    body,
  };
  const signer = new SignatureV4({
    credentials: { accessKeyId: keyId, secretAccessKey: secret },
    region,
    service: 's3',
    sha256: Sha256,
    uriEscapePath: false,
    applyChecksum: true,
  });
  const signed = await signer.sign(request, { signingDate: when, signingRegion: region, signingService: 's3' });
  const want = /Signature=([0-9a-f]{64})/.exec(signed.headers['authorization'])[1];
  if (want !== signature) {
    return ['SignatureDoesNotMatch', 'The request signature we calculated does not match the signature you provided.'];
  }
  return null;
}

async function main() {
  const opts = args();
  const keyId = process.env.KORVEL_S3_PEER_KEY_ID || '';
  const secret = process.env.KORVEL_S3_PEER_SECRET || '';
  const backend = new S3rver({
    address: '127.0.0.1',
    port: 0,
    silent: true,
    directory: opts.dir,
    configureBuckets: opts.buckets.map((name) => ({ name })),
  });
  const { address: backHost, port: backPort } = await backend.run();

  let faults = { status: 0, count: 0 };
  let seen = 0;

  const front = http.createServer((req, res) => {
    const chunks = [];
    req.on('data', (c) => chunks.push(c));
    req.on('end', async () => {
      const body = Buffer.concat(chunks);
      try {
        if (req.url.startsWith('/__peer/fault')) {
          const q = parseQuery(req.url.split('?')[1]);
          faults = { status: +q.status || 0, count: +q.count || 0 };
          res.writeHead(204);
          return res.end();
        }
        if (req.url.startsWith('/__peer/requests')) {
          res.writeHead(200, { 'content-type': 'text/plain' });
          return res.end(String(seen));
        }
        seen++;
        if (faults.count > 0) {
          faults.count--;
          res.writeHead(faults.status, { 'content-length': 0 });
          return res.end();
        }
        const refused = await check(req, body, keyId, secret);
        if (refused) return xmlError(res, 403, refused[0], refused[1]);
        const headers = { ...req.headers };
        delete headers['authorization'];
        headers['host'] = `${backHost}:${backPort}`;
        headers['content-length'] = String(body.length);
        const fwd = http.request(
          { host: backHost, port: backPort, method: req.method, path: req.url, headers },
          (answer) => {
            res.writeHead(answer.statusCode, answer.headers);
            answer.pipe(res);
          },
        );
        fwd.on('error', (e) => xmlError(res, 502, 'PeerError', String(e)));
        fwd.end(body);
      } catch (e) {
        xmlError(res, 500, 'InternalError', String(e && e.message));
      }
    });
  });
  front.keepAliveTimeout = 30000;
  front.listen(0, '127.0.0.1', () => {
    process.stdout.write(`READY ${front.address().port}\n`);
  });

  process.stdin.on('end', () => process.exit(0));
  process.stdin.on('error', () => process.exit(0));
  process.stdin.resume();
  for (const sig of ['SIGTERM', 'SIGINT']) process.on(sig, () => process.exit(0));
}

main().catch((e) => {
  process.stderr.write(`peer failed: ${e && e.stack}\n`);
  process.exit(1);
});
