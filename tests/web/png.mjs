// A PNG decoded in Node, with its own zlib: the chunks checked (signature, CRCs, order),
// the rows inflated and unfiltered, and each pixel resolved to its colour. For indexed
// images of 1 to 8 bits a pixel, as the page's pictures and the replay's frames are.
import { crc32, inflateSync } from 'node:zlib';

// { width, height, depth, palette: [[r, g, b], ...], indices: Uint8Array, rgb(i) }
export function decodePng(bytes) {
  const signature = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
  if (!bytes.subarray(0, 8).equals(signature)) throw new Error('no PNG signature');
  const chunks = [];
  for (let at = 8; at < bytes.length;) {
    const length = bytes.readUInt32BE(at);
    const type = bytes.toString('latin1', at + 4, at + 8);
    const data = bytes.subarray(at + 8, at + 8 + length);
    const crc = bytes.readUInt32BE(at + 8 + length);
    if (crc32(bytes.subarray(at + 4, at + 8 + length)) !== crc) throw new Error(`bad CRC in ${type}`);
    chunks.push({ type, data });
    at += 12 + length;
  }
  if (chunks[0]?.type !== 'IHDR' || chunks.at(-1)?.type !== 'IEND') throw new Error('chunks out of order');
  const ihdr = chunks[0].data;
  const width = ihdr.readUInt32BE(0);
  const height = ihdr.readUInt32BE(4);
  const [depth, colourType, , , interlace] = ihdr.subarray(8);
  if (colourType !== 3 || interlace !== 0 || depth > 8) throw new Error(`not an indexed image: ${colourType}/${depth}`);
  const plte = chunks.find((c) => c.type === 'PLTE').data;
  const palette = [];
  for (let i = 0; i < plte.length; i += 3) palette.push([plte[i], plte[i + 1], plte[i + 2]]);
  const raw = inflateSync(Buffer.concat(chunks.filter((c) => c.type === 'IDAT').map((c) => c.data)));
  const stride = Math.ceil((width * depth) / 8);
  if (raw.length !== height * (1 + stride)) throw new Error(`${raw.length} bytes of rows`);
  // Unfiltered rows; filters work on bytes, one byte back for depths below 8.
  const rows = Buffer.alloc(height * stride);
  for (let y = 0; y < height; ++y) {
    const filter = raw[y * (1 + stride)];
    const line = raw.subarray(y * (1 + stride) + 1, (y + 1) * (1 + stride));
    for (let x = 0; x < stride; ++x) {
      const a = x > 0 ? rows[y * stride + x - 1] : 0;
      const b = y > 0 ? rows[(y - 1) * stride + x] : 0;
      const c = x > 0 && y > 0 ? rows[(y - 1) * stride + x - 1] : 0;
      const p = a + b - c;
      const pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
      const predicted = [0, a, b, (a + b) >> 1, pa <= pb && pa <= pc ? a : pb <= pc ? b : c][filter];
      if (predicted === undefined) throw new Error(`filter ${filter}`);
      rows[y * stride + x] = (line[x] + predicted) & 255;
    }
  }
  const indices = new Uint8Array(width * height);
  const perByte = 8 / depth;
  for (let y = 0; y < height; ++y) {
    for (let x = 0; x < width; ++x) {
      const byte = rows[y * stride + Math.floor(x / perByte)];
      const shift = 8 - depth * (1 + (x % perByte));
      indices[y * width + x] = (byte >> shift) & ((1 << depth) - 1);
    }
  }
  return { width, height, depth, palette, indices, rgb: (i) => palette[indices[i]] };
}

// How many pixels of two decoded images differ in colour.
export function pixelsDiffering(a, b) {
  if (a.width !== b.width || a.height !== b.height) return Infinity;
  let n = 0;
  for (let i = 0; i < a.indices.length; ++i) {
    const p = a.rgb(i), q = b.rgb(i);
    if (p[0] !== q[0] || p[1] !== q[1] || p[2] !== q[2]) n++;
  }
  return n;
}
