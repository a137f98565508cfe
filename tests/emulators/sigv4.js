// Signs one request with the AWS SDK's own Signature V4 signer, for the tests to compare with.
// Input (stdin, JSON): {method, host, path, query: {name: value}, headers: {name: value},
// payloadHash, accessKeyId, secret, region, service, date: "20150830T123600Z"}.
// Output: the Authorization header value.
const { SignatureV4 } = require("@smithy/signature-v4");
const { Hash } = require("@smithy/hash-node");

let input = "";
process.stdin.on("data", (d) => (input += d));
process.stdin.on("end", async () => {
  const r = JSON.parse(input);
  const d = r.date;
  const when = new Date(Date.UTC(+d.slice(0, 4), +d.slice(4, 6) - 1, +d.slice(6, 8), +d.slice(9, 11), +d.slice(11, 13), +d.slice(13, 15)));
  const signer = new SignatureV4({
    credentials: { accessKeyId: r.accessKeyId, secretAccessKey: r.secret },
    region: r.region,
    service: r.service,
    sha256: Hash.bind(null, "sha256"),
    uriEscapePath: false,
    applyChecksum: false,
  });
  const headers = Object.assign({}, r.headers);
  if (r.payloadHash) headers["x-amz-content-sha256"] = r.payloadHash;
  const signed = await signer.sign(
    { method: r.method, protocol: "http:", hostname: r.host, path: r.path, query: r.query || {}, headers, body: r.body },
    { signingDate: when, unsignableHeaders: new Set(["user-agent"]) },
  );
  process.stdout.write(signed.headers["authorization"] + "\n");
});
