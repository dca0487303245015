// Reads a PNG as Chromium's screenshots write it: 8 bits a channel, RGB or RGBA, not
// interlaced. Returns its size and its pixels as 0xRRGGBB, row by row (alpha dropped: the page
// is opaque).
import { inflateSync } from 'node:zlib';

export function png_pixels(bytes)
{
  if (bytes.toString('latin1', 1, 4) !== 'PNG')
    throw new Error('not a PNG');
  let at = 8, width = 0, height = 0, channels = 0;
  const data = [];
  while (at < bytes.length) {
    const length = bytes.readUInt32BE(at), type = bytes.toString('latin1', at + 4, at + 8);
    const body = bytes.subarray(at + 8, at + 8 + length);
    if (type === 'IHDR') {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      const depth = body[8], colour = body[9], interlace = body[12];
      if (depth !== 8 || (colour !== 2 && colour !== 6) || interlace !== 0)
        throw new Error(`a PNG of depth ${depth}, colour type ${colour}, interlace ${interlace}`);
      channels = colour === 6 ? 4 : 3;
    } else if (type === 'IDAT') {
      data.push(body);
    } else if (type === 'IEND') {
      break;
    }
    at += 12 + length;
  }
  const raw = inflateSync(Buffer.concat(data));
  const stride = width * channels;
  const rows = new Uint8Array(stride * height);
  // Undoes each row's filter (None, Sub, Up, Average, Paeth).
  for (let y = 0; y < height; ++y) {
    const filter = raw[y * (stride + 1)];
    const src = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    const row = rows.subarray(y * stride, (y + 1) * stride);
    const up = y > 0 ? rows.subarray((y - 1) * stride, y * stride) : new Uint8Array(stride);
    for (let i = 0; i < stride; ++i) {
      const a = i >= channels ? row[i - channels] : 0, b = up[i];
      const c = i >= channels ? up[i - channels] : 0;
      let predict = 0;
      if (filter === 1) {
        predict = a;
      } else if (filter === 2) {
        predict = b;
      } else if (filter === 3) {
        predict = (a + b) >> 1;
      } else if (filter === 4) {
        const p = a + b - c, pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
        predict = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      } else if (filter !== 0) {
        throw new Error(`PNG filter ${filter}`);
      }
      row[i] = (src[i] + predict) & 0xFF;
    }
  }
  const pixels = new Uint32Array(width * height);
  for (let p = 0; p < pixels.length; ++p)
    pixels[p] = rows[p * channels] << 16 | rows[p * channels + 1] << 8 | rows[p * channels + 2];
  return { width, height, pixels };
}
