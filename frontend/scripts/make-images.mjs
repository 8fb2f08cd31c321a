// Draws the Korvelt mark, the two lockups and the favicon as PNG files.
// Shapes are signed distance fields, so every edge is anti-aliased without an image library.
// Run by hand (`node scripts/make-images.mjs`) when the artwork changes; the build only uses the results.
import { writeFileSync, mkdirSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { deflateSync } from 'node:zlib';

const root = join(dirname(fileURLToPath(import.meta.url)), '..');

// ---- colours ---------------------------------------------------------------

const hex = (value) => [1, 3, 5].map((i) => parseInt(value.slice(i, i + 2), 16));
const mix = (a, b, t) => a.map((channel, i) => channel + (b[i] - channel) * t);
const clamp01 = (value) => Math.min(1, Math.max(0, value));

const TEAL = hex('#2dd4bf');
const INDIGO = hex('#818cf8');
const NAVY_TOP = hex('#16213a');
const NAVY_BOTTOM = hex('#0b1220');

// A linear gradient between two points of the 300-unit design square.
const gradient = (from, to, [x0, y0], [x1, y1]) => {
  const dx = x1 - x0;
  const dy = y1 - y0;
  const length2 = dx * dx + dy * dy;
  return (x, y) => mix(from, to, clamp01(((x - x0) * dx + (y - y0) * dy) / length2));
};
const solid = (colour) => () => colour;

// ---- distance fields (design units; negative inside) -----------------------

const capsule = (ax, ay, bx, by, halfWidth) => (x, y) => {
  const px = x - ax;
  const py = y - ay;
  const dx = bx - ax;
  const dy = by - ay;
  const t = clamp01((px * dx + py * dy) / (dx * dx + dy * dy || 1));
  return Math.hypot(px - dx * t, py - dy * t) - halfWidth;
};

const roundedBox = (cx, cy, halfW, halfH, radius) => (x, y) => {
  const qx = Math.abs(x - cx) - halfW + radius;
  const qy = Math.abs(y - cy) - halfH + radius;
  return Math.hypot(Math.max(qx, 0), Math.max(qy, 0)) + Math.min(Math.max(qx, qy), 0) - radius;
};

const ring = (field, halfWidth) => (x, y) => Math.abs(field(x, y)) - halfWidth;

// Right half of a circle outline, with round ends: the bowl of an R.
const rightArc = (cx, cy, radius, halfWidth) => (x, y) => {
  if (x >= cx) return Math.abs(Math.hypot(x - cx, y - cy) - radius) - halfWidth;
  const top = Math.hypot(x - cx, y - (cy - radius));
  const bottom = Math.hypot(x - cx, y - (cy + radius));
  return Math.min(top, bottom) - halfWidth;
};

const union = (fields) => (x, y) => fields.reduce((best, field) => Math.min(best, field(x, y)), Infinity);

// ---- lettering ---------------------------------------------------------------

// Glyphs on a box one unit high, as stroked polylines (and the odd curve).
const GLYPHS = {
  K: { width: 0.6, strokes: [[[0, 0], [0, 1]], [[0.58, 0], [0.06, 0.56]], [[0.22, 0.4], [0.6, 1]]] },
  O: { width: 0.78, curves: ['O'] },
  R: { width: 0.58, strokes: [[[0, 1], [0, 0], [0.3, 0]], [[0, 0.54], [0.3, 0.54]], [[0.3, 0.54], [0.58, 1]]], curves: ['R'] },
  V: { width: 0.66, strokes: [[[0, 0], [0.33, 1], [0.66, 0]]] },
  E: { width: 0.5, strokes: [[[0.5, 0], [0, 0], [0, 1], [0.5, 1]], [[0, 0.5], [0.42, 0.5]]] },
  L: { width: 0.48, strokes: [[[0, 0], [0, 1], [0.48, 1]]] },
  T: { width: 0.6, strokes: [[[0, 0], [0.6, 0]], [[0.3, 0], [0.3, 1]]] },
  M: { width: 0.76, strokes: [[[0, 1], [0, 0], [0.38, 0.62], [0.76, 0], [0.76, 1]]] },
  I: { width: 0, strokes: [[[0, 0], [0, 1]]] },
  N: { width: 0.62, strokes: [[[0, 1], [0, 0], [0.62, 1], [0.62, 0]]] },
  A: { width: 0.68, strokes: [[[0, 1], [0.34, 0], [0.68, 1]], [[0.14, 0.64], [0.54, 0.64]]] },
};

function glyphField(letter, left, top, height, halfWidth) {
  const glyph = GLYPHS[letter];
  const at = ([gx, gy]) => [left + gx * height, top + gy * height];
  const fields = [];
  for (const line of glyph.strokes ?? []) {
    for (let i = 1; i < line.length; i += 1) {
      const [ax, ay] = at(line[i - 1]);
      const [bx, by] = at(line[i]);
      fields.push(capsule(ax, ay, bx, by, halfWidth));
    }
  }
  for (const curve of glyph.curves ?? []) {
    if (curve === 'O') {
      const half = (glyph.width * height) / 2;
      fields.push(ring(roundedBox(left + half, top + height / 2, half, height / 2, half), halfWidth));
    } else {
      const radius = 0.27 * height;
      fields.push(rightArc(left + 0.3 * height, top + radius, radius, halfWidth));
    }
  }
  return union(fields);
}

// Lays a word out centred on `centreX`; returns one field for the whole word.
function word(text, centreX, top, height, halfWidth, tracking) {
  const advances = [...text].map((letter) => GLYPHS[letter].width * height + 2 * halfWidth);
  const total = advances.reduce((sum, advance) => sum + advance, 0) + tracking * (text.length - 1);
  let left = centreX - total / 2 + halfWidth;
  const fields = [];
  [...text].forEach((letter, index) => {
    fields.push(glyphField(letter, left, top, height, halfWidth));
    left += advances[index] + tracking;
  });
  return union(fields);
}

// ---- artwork (a 300-unit square) ------------------------------------------

function markLayers(scale = 1, offsetX = 0, offsetY = 0) {
  const map = (field) => (x, y) => field((x - offsetX) / scale, (y - offsetY) / scale) * scale;
  const tile = roundedBox(150, 150, 138, 138, 66);
  const accent = gradient(TEAL, INDIGO, [70, 80], [230, 220]);
  const place = (fill) => (x, y) => fill((x - offsetX) / scale, (y - offsetY) / scale);
  return [
    { field: map(tile), fill: place(gradient(NAVY_TOP, NAVY_BOTTOM, [150, 12], [150, 288])) },
    { field: map(ring(roundedBox(150, 150, 136, 136, 64), 2.2)), fill: place(accent), opacity: 0.85 },
    {
      field: map(union([capsule(94, 104, 150, 150, 14), capsule(150, 150, 94, 196, 14)])),
      fill: place(accent),
    },
    { field: map(capsule(170, 196, 208, 196, 14)), fill: place(solid(TEAL)) },
  ];
}

function lockupLayers(wordColour, subtitleColour) {
  return [
    ...markLayers(0.5, 75, 34),
    { field: word('KORVELT', 150, 206, 34, 3.4, 5), fill: solid(wordColour) },
    { field: word('TERMINAL', 150, 254, 12, 1.3, 6), fill: solid(subtitleColour) },
  ];
}

// ---- rasterising and PNG ---------------------------------------------------

function render(size, layers) {
  const scale = size / 300;
  const pixels = Buffer.alloc(size * size * 4);
  for (let py = 0; py < size; py += 1) {
    for (let px = 0; px < size; px += 1) {
      const x = (px + 0.5) / scale;
      const y = (py + 0.5) / scale;
      let r = 0;
      let g = 0;
      let b = 0;
      let a = 0;
      for (const layer of layers) {
        // Coverage from the distance in device pixels: a one-pixel ramp across the edge.
        const coverage = clamp01(0.5 - layer.field(x, y) * scale) * (layer.opacity ?? 1);
        if (coverage === 0) continue;
        const [cr, cg, cb] = layer.fill(x, y);
        r = cr * coverage + r * (1 - coverage);
        g = cg * coverage + g * (1 - coverage);
        b = cb * coverage + b * (1 - coverage);
        a = coverage + a * (1 - coverage);
      }
      const offset = (py * size + px) * 4;
      // Premultiplied sums back to straight alpha.
      pixels[offset] = a ? Math.round(r / a) : 0;
      pixels[offset + 1] = a ? Math.round(g / a) : 0;
      pixels[offset + 2] = a ? Math.round(b / a) : 0;
      pixels[offset + 3] = Math.round(a * 255);
    }
  }
  return pixels;
}

const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k += 1) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});

function crc32(bytes) {
  let crc = 0xffffffff;
  for (const byte of bytes) crc = CRC_TABLE[(crc ^ byte) & 0xff] ^ (crc >>> 8);
  return (crc ^ 0xffffffff) >>> 0;
}

function chunk(type, data) {
  const body = Buffer.concat([Buffer.from(type, 'ascii'), data]);
  const length = Buffer.alloc(4);
  length.writeUInt32BE(data.length);
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(body));
  return Buffer.concat([length, body, crc]);
}

function encodePng(size, pixels) {
  const header = Buffer.alloc(13);
  header.writeUInt32BE(size, 0);
  header.writeUInt32BE(size, 4);
  header.set([8, 6, 0, 0, 0], 8); // 8-bit RGBA, no interlace
  const stride = size * 4;
  const rows = Buffer.alloc((stride + 1) * size);
  for (let y = 0; y < size; y += 1) {
    // Filter "sub": neighbouring pixels of flat artwork differ little, so it packs well.
    const out = y * (stride + 1);
    rows[out] = 1;
    for (let i = 0; i < stride; i += 1) {
      const left = i >= 4 ? pixels[y * stride + i - 4] : 0;
      rows[out + 1 + i] = (pixels[y * stride + i] - left) & 0xff;
    }
  }
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header),
    chunk('IDAT', deflateSync(rows, { level: 9 })),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

function write(relativePath, size, layers) {
  const path = join(root, relativePath);
  mkdirSync(dirname(path), { recursive: true });
  const png = encodePng(size, render(size, layers));
  writeFileSync(path, png);
  console.log(`${relativePath}: ${size}x${size}, ${png.length} bytes`);
}

write('public/favicon.png', 256, markLayers());
write('src/assets/korvelt-mark.png', 300, markLayers());
write('src/assets/korvelt-dark.png', 300, lockupLayers(hex('#e2e8f0'), hex('#5eead4')));
write('src/assets/korvelt-logo.png', 300, lockupLayers(hex('#0f172a'), hex('#0f766e')));
