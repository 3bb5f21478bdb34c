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
// The front also answers the multipart operations s3rver lacks, from s3rver's own files: ListParts
// (GET ?uploadId, paged by max-parts / part-number-marker), AbortMultipartUpload (DELETE
// ?uploadId) and ListMultipartUploads (GET on the bucket with ?uploads); and it checks Content-MD5
// (400 BadDigest), as providers do.
//
// Conditional writes, which s3rver ignores, are the front's too: a PutObject or a
// CompleteMultipartUpload with "If-None-Match: *" is answered 412 PreconditionFailed when the key
// holds an object (looked at with a HEAD to s3rver), and forwarded without the header otherwise.
// The look and the write of one key are one step: the conditional writes of a key wait for each
// other, as a provider's own check and write are one. Any other value of the header on such a
// write is answered 501 NotImplemented, as S3 does.
//
// Test controls (unsigned, on the front port):
//   POST /__peer/fault?status=503&count=2[&match=partNumber][&mode=drop|stall|hold&ms=N]
//        the next `count` requests (whose "METHOD url" contains `match`; a `*` in it stands for
//        any text, so "PUT *IMG_0002" names the writes of that file only) answer `status` with an
//        empty body; mode=drop closes the connection after reading half of the request instead,
//        mode=stall waits `ms` before handling the request normally (or, with a status, before
//        answering it), mode=hold reads the first piece of the body and then nothing for `ms` (a
//        slow link: the client's sending stalls once the connection's buffers are full) before
//        handling it normally, mode=pass handles it normally (the store carries it out) and then
//        answers `status` with an empty body in place of the store's answer (a provider that
//        completed an upload and lost its answer); a request whose client has gone meanwhile is
//        dropped. With &add=1
//        the rule joins the rules already set (the first matching rule with requests left
//        applies); without, it replaces them all; with &body=text the status comes with that XML
//        body (a 200 carrying an <Error>, as S3 answers a completion that failed late)
//   POST /__peer/config?max_parts=N          ListParts pages hold at most N parts (default 1000)
//   POST /__peer/config?opaque_etags=1       the ETags of answers read "kms-{MD5}", no MD5, as an
//                                            encrypted bucket's are (0 ends it)
//   POST /__peer/config?parts_root=Name      ListParts answers are rooted at <Name> (default
//                                            ListPartsResult) in S3's namespace, as the
//                                            S3-compatible servers that answer ListPartsResponse
//                                            root them
//   POST /__peer/config?refuse_conditional=1 every write carrying If-None-Match is answered 501
//                                            NotImplemented, as a provider without conditional
//                                            writes does (0 ends it)
//   POST /__peer/take?method=M&match=text[&xxh64=H]
//                                            the next request of method M whose "METHOD url"
//                                            contains `text` finds the control's body stored under
//                                            its key first (with `H` as its x-amz-meta-xxh64):
//                                            another client writing the key just before it
//   GET  /__peer/requests[?match=text]       how many requests seen so far (controls excluded)
//                                            contain `text` in "METHOD url"
//   GET  /__peer/received[?match=text]       how many of them whose whole body has been read
//   GET  /__peer/confirmed[?match=text]      how many of them the back end answered with 2xx
//   GET  /__peer/conditional[?match=text]    how many of them carried If-None-Match
//   GET  /__peer/peak                        the most requests in progress at once since the last
//   POST /__peer/peak                        reset (the POST)
'use strict';

const crypto = require('crypto');
const fs = require('fs');
const http = require('http');
const path = require('path');
// s3rver makes the continuation token of a truncated ListObjectsV2 page with DES, which the
// OpenSSL 3 of current node no longer offers: every truncated page failed with 500. The tokens are
// made with AES-128 instead, from the same key and IV doubled to its sizes (the first 8 bytes of a
// token are still its IV, so the decipher gets the same). Set before s3rver is loaded.
for (const name of ['createCipheriv', 'createDecipheriv']) {
  const original = crypto[name];
  crypto[name] = (algorithm, key, iv, ...rest) =>
    algorithm === 'des'
      ? original('aes-128-cbc', Buffer.concat([key, key]), Buffer.concat([iv, iv]), ...rest)
      : original(algorithm, key, iv, ...rest);
}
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

// Whether a request line holds the pieces of `pattern` between its `*`s, in their order.
function matches(line, pattern) {
  let at = 0;
  for (const piece of pattern.split('*')) {
    const found = line.indexOf(piece, at);
    if (found < 0) return false;
    at = found + piece.length;
  }
  return true;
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

function xmlText(s) {
  return String(s).replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;');
}

function xmlAnswer(res, status, body) {
  const text = '<?xml version="1.0" encoding="UTF-8"?>\n' + body;
  res.writeHead(status, { 'content-type': 'application/xml', 'content-length': Buffer.byteLength(text) });
  res.end(text);
}

// s3rver keeps an open multipart upload in <dir>/<bucket>/._S3rver_uploads/<id>/ with the files
// "key", "metadata", and "<n>" plus "<n>.md5" for each part.
function uploadsDir(root, bucket) {
  return path.join(root, bucket, '._S3rver_uploads');
}

// Answers the multipart operations s3rver lacks; true when the request was one of them.
function multipart(req, res, root, maxParts, partsRoot) {
  const q = req.url.indexOf('?');
  const pathname = decodeURIComponent(q < 0 ? req.url : req.url.slice(0, q));
  const query = parseQuery(q < 0 ? '' : req.url.slice(q + 1));
  const [, bucket, ...rest] = pathname.split('/');
  const key = rest.join('/');
  if (req.method === 'GET' && !key && 'uploads' in query) {
    const dir = uploadsDir(root, bucket);
    const ids = fs.existsSync(dir) ? fs.readdirSync(dir) : [];
    const uploads = ids
      .map((id) => `<Upload><Key>${xmlText(fs.readFileSync(path.join(dir, id, 'key')))}</Key><UploadId>${id}</UploadId></Upload>`)
      .join('');
    xmlAnswer(res, 200, `<ListMultipartUploadsResult><Bucket>${bucket}</Bucket>${uploads}</ListMultipartUploadsResult>`);
    return true;
  }
  if (!key || !('uploadId' in query)) return false;
  const dir = path.join(uploadsDir(root, bucket), query.uploadId);
  const known = /^[0-9a-f]+$/.test(query.uploadId) && fs.existsSync(dir);
  if (req.method === 'DELETE') {
    if (!known) {
      xmlAnswer(res, 404, '<Error><Code>NoSuchUpload</Code><Message>The specified upload does not exist.</Message></Error>');
    } else {
      fs.rmSync(dir, { recursive: true, force: true });
      res.writeHead(204);
      res.end();
    }
    return true;
  }
  if (req.method === 'GET') {
    if (!known) {
      xmlAnswer(res, 404, '<Error><Code>NoSuchUpload</Code><Message>The specified upload does not exist.</Message></Error>');
      return true;
    }
    const marker = +query['part-number-marker'] || 0;
    const limit = Math.min(+query['max-parts'] || 1000, maxParts);
    const numbers = fs
      .readdirSync(dir)
      .filter((f) => /^\d+$/.test(f))
      .map(Number)
      .filter((n) => n > marker)
      .sort((a, b) => a - b);
    const page = numbers.slice(0, limit);
    const truncated = numbers.length > page.length;
    const parts = page
      .map((n) => {
        const md5 = fs.readFileSync(path.join(dir, `${n}.md5`)).toString();
        const size = fs.statSync(path.join(dir, String(n))).size;
        return `<Part><PartNumber>${n}</PartNumber><ETag>&quot;${md5}&quot;</ETag><Size>${size}</Size></Part>`;
      })
      .join('');
    const next = page.length ? page[page.length - 1] : marker;
    xmlAnswer(
      res,
      200,
      `<${partsRoot} xmlns="http://s3.amazonaws.com/doc/2006-03-01/"><Bucket>${bucket}</Bucket><Key>${xmlText(key)}</Key><UploadId>${query.uploadId}</UploadId>` +
        `<PartNumberMarker>${marker}</PartNumberMarker><NextPartNumberMarker>${next}</NextPartNumberMarker>` +
        `<MaxParts>${limit}</MaxParts><IsTruncated>${truncated}</IsTruncated>${parts}</${partsRoot}>`,
    );
    return true;
  }
  return false;
}

// Whether the request writes a whole object under its key: a PutObject (no part of a multipart
// upload) or a CompleteMultipartUpload.
function writesObject(method, query) {
  if (method === 'PUT') return !('partNumber' in query) && !('uploadId' in query);
  return method === 'POST' && 'uploadId' in query;
}

// One request to s3rver itself, unchecked; resolves with its status once its answer has ended.
function backendRequest(host, port, method, pathname, headers, body) {
  return new Promise((resolve, reject) => {
    const r = http.request({ host, port, method, path: pathname, headers }, (answer) => {
      answer.resume();
      answer.on('end', () => resolve(answer.statusCode));
    });
    r.on('error', reject);
    r.end(body);
  });
}

// Runs `step` when every earlier step of the same `name` has ended: one key's conditional writes
// go one at a time.
const queues = new Map();
function inTurn(name, step) {
  const before = queues.get(name) || Promise.resolve();
  const mine = before.then(step, step);
  const settled = mine.catch(() => {});
  queues.set(name, settled);
  settled.then(() => {
    if (queues.get(name) === settled) queues.delete(name);
  });
  return mine;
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

  let faults = [];
  const takes = [];
  let maxParts = 1000;
  let partsRoot = 'ListPartsResult';
  let opaqueEtags = false;
  let refuseConditional = false;
  const seen = [];
  const received = [];
  const confirmed = [];
  const conditional = [];
  let open = 0;
  let peak = 0;

  const front = http.createServer((req, res) => {
    const line = `${req.method} ${req.url}`;
    const control = req.url.startsWith('/__peer/');
    const rule = control ? null : faults.find((f) => f.count > 0 && matches(line, f.match));
    const fault = rule ? { ...rule } : null;
    if (rule) rule.count--;
    if (!control) {
      seen.push(line);
      if (req.headers['if-none-match'] !== undefined) conditional.push(line);
      open++;
      peak = Math.max(peak, open);
      let counted = true;
      const done = () => {
        if (counted) open--;
        counted = false;
      };
      // Emitted when the answer is sent or the connection goes first.
      res.once('close', done);
    }
    if (fault && fault.mode === 'drop') {
      // Read part of the body, then drop the connection without an answer.
      let got = 0;
      const want = (+req.headers['content-length'] || 0) / 2;
      req.on('data', (c) => {
        got += c.length;
        if (got >= want) req.socket.destroy();
      });
      req.on('end', () => req.socket.destroy());
      return;
    }
    if (fault && fault.mode === 'hold') {
      // A client that gives up meanwhile is noticed only once reading resumes.
      req.once('data', () => {
        req.pause();
        setTimeout(() => {
          if (!req.socket.destroyed) req.resume();
        }, fault.ms);
      });
    }
    const chunks = [];
    req.on('data', (c) => chunks.push(c));
    req.on('end', async () => {
      const body = Buffer.concat(chunks);
      if (!control) received.push(line);
      try {
        if (req.url.startsWith('/__peer/fault')) {
          const q = parseQuery(req.url.split('?')[1]);
          const f = { status: +q.status || 0, count: +q.count || 0, match: q.match || '', mode: q.mode || '', ms: +q.ms || 0, body: q.body || '' };
          faults = q.add ? [...faults, f] : [f];
          res.writeHead(204);
          return res.end();
        }
        if (req.url.startsWith('/__peer/config')) {
          const q = parseQuery(req.url.split('?')[1]);
          if (q.max_parts) maxParts = +q.max_parts;
          if (q.parts_root) partsRoot = q.parts_root.replace(/[^A-Za-z]/g, '');
          if (q.opaque_etags !== undefined) opaqueEtags = q.opaque_etags === '1';
          if (q.refuse_conditional !== undefined) refuseConditional = q.refuse_conditional === '1';
          res.writeHead(204);
          return res.end();
        }
        if (req.url.startsWith('/__peer/take')) {
          const q = parseQuery(req.url.split('?')[1]);
          takes.push({ method: q.method || '', match: q.match || '', bytes: body, xxh64: q.xxh64 || '' });
          res.writeHead(204);
          return res.end();
        }
        if (req.url.startsWith('/__peer/conditional')) {
          const q = parseQuery(req.url.split('?')[1]);
          res.writeHead(200, { 'content-type': 'text/plain' });
          return res.end(String(conditional.filter((l) => l.includes(q.match || '')).length));
        }
        if (req.url.startsWith('/__peer/confirmed')) {
          const q = parseQuery(req.url.split('?')[1]);
          res.writeHead(200, { 'content-type': 'text/plain' });
          return res.end(String(confirmed.filter((l) => l.includes(q.match || '')).length));
        }
        if (req.url.startsWith('/__peer/peak')) {
          if (req.method === 'POST') peak = 0;
          res.writeHead(200, { 'content-type': 'text/plain' });
          return res.end(String(peak));
        }
        if (req.url.startsWith('/__peer/received')) {
          const q = parseQuery(req.url.split('?')[1]);
          res.writeHead(200, { 'content-type': 'text/plain' });
          return res.end(String(received.filter((l) => l.includes(q.match || '')).length));
        }
        if (req.url.startsWith('/__peer/requests')) {
          const q = parseQuery(req.url.split('?')[1]);
          res.writeHead(200, { 'content-type': 'text/plain' });
          return res.end(String(seen.filter((l) => l.includes(q.match || '')).length));
        }
        if (fault && fault.mode === 'stall') {
          await new Promise((r) => setTimeout(r, fault.ms));
          // A client that went away while its request was held (a killed uploader) gets nothing
          // done: forwarded late, its part would be written by the back end at the same time as
          // the retry of the same part, which the back end (unlike a provider) does not keep apart.
          if (req.socket.destroyed) return;
        }
        const passed = fault && fault.mode === 'pass';
        if (fault && fault.status && fault.body && !passed) {
          return xmlAnswer(res, fault.status, fault.body);
        }
        if (fault && fault.status && !passed) {
          res.writeHead(fault.status, { 'content-length': 0 });
          return res.end();
        }
        const refused = await check(req, body, keyId, secret);
        if (refused) return xmlError(res, 403, refused[0], refused[1]);
        const md5 = req.headers['content-md5'];
        if (md5 !== undefined && md5 !== crypto.createHash('md5').update(body).digest('base64')) {
          return xmlError(res, 400, 'BadDigest', 'The Content-MD5 you specified did not match what we received.');
        }
        const q = req.url.indexOf('?');
        const pathname = q < 0 ? req.url : req.url.slice(0, q);
        const query = parseQuery(q < 0 ? '' : req.url.slice(q + 1));
        const take = takes.findIndex((t) => (!t.method || t.method === req.method) && line.includes(t.match));
        if (take >= 0) {
          const t = takes.splice(take, 1)[0];
          const headers = { 'content-length': String(t.bytes.length) };
          if (t.xxh64) headers['x-amz-meta-xxh64'] = t.xxh64;
          const status = await backendRequest(backHost, backPort, 'PUT', pathname, headers, t.bytes);
          if (status !== 200) return xmlError(res, 500, 'InternalError', `taking the key: ${status}`);
        }
        const ifNoneMatch = req.headers['if-none-match'];
        const guarded = ifNoneMatch !== undefined && writesObject(req.method, query);
        if (guarded && (refuseConditional || ifNoneMatch.trim() !== '*')) {
          return xmlAnswer(
            res,
            501,
            '<Error><Code>NotImplemented</Code><Message>A header you provided implies functionality ' +
              'that is not implemented</Message><Header>If-None-Match</Header></Error>',
          );
        }
        if (multipart(req, res, opts.dir, maxParts, partsRoot)) return;
        const headers = { ...req.headers };
        delete headers['authorization'];
        if (guarded) delete headers['if-none-match'];
        headers['host'] = `${backHost}:${backPort}`;
        headers['content-length'] = String(body.length);
        // Forwards the request; resolves once its answer has been sent (or has failed).
        const forward = () =>
          new Promise((resolve) => {
            res.once('close', resolve);
            const fwd = http.request(
              { host: backHost, port: backPort, method: req.method, path: req.url, headers },
              (answer) => {
                if (answer.statusCode >= 200 && answer.statusCode < 300) confirmed.push(line);
                if (passed) {
                  // Carried out by the store; its answer is replaced by the rule's.
                  answer.resume();
                  answer.on('end', () => {
                    res.writeHead(fault.status || 200, { 'content-length': 0 });
                    res.end();
                  });
                  return;
                }
                const etag = answer.headers['etag'];
                if (opaqueEtags && etag) answer.headers['etag'] = `"kms-${etag.replace(/"/g, '')}"`;
                res.writeHead(answer.statusCode, answer.headers);
                answer.pipe(res);
              },
            );
            fwd.on('error', (e) => xmlError(res, 502, 'PeerError', String(e)));
            fwd.end(body);
          });
        if (!guarded) return forward();
        return inTurn(pathname, async () => {
          const status = await backendRequest(backHost, backPort, 'HEAD', pathname, {}, undefined);
          if (status === 200) {
            return xmlError(res, 412, 'PreconditionFailed', 'At least one of the pre-conditions you specified did not hold');
          }
          if (status !== 404) return xmlError(res, 500, 'InternalError', `looking at the key: ${status}`);
          return forward();
        });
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
