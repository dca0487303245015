// Reads the pictures of an animated GIF as snowfall-capture writes them: one global colour
// table, every picture covering the whole screen. Each picture comes back as one byte per
// pixel, its colour index, row by row. Anything else in the file (extensions, a local table)
// is read past; a picture that does not cover the screen, or interlaced, is refused.
export function gif_pictures(bytes)
{
  let at = 0;
  const u8 = () => bytes[at++];
  const u16 = () => { const v = bytes[at] | bytes[at + 1] << 8; at += 2; return v; };
  const sub_blocks = () => {
    const parts = [];
    for (let n = u8(); n !== 0; n = u8()) {
      parts.push(bytes.subarray(at, at + n));
      at += n;
    }
    return Buffer.concat(parts);
  };
  const signature = bytes.toString('latin1', 0, 6);
  if (signature !== 'GIF89a' && signature !== 'GIF87a')
    throw new Error('not a GIF');
  at = 6;
  const width = u16(), height = u16(), flags = u8();
  at += 2;  // background colour, aspect
  if (flags & 0x80)
    at += 3 << ((flags & 7) + 1);
  const pictures = [];
  for (;;) {
    const kind = u8();
    if (kind === 0x3B || kind === undefined)
      return { width, height, pictures };
    if (kind === 0x21) {
      u8();
      sub_blocks();
      continue;
    }
    if (kind !== 0x2C)
      throw new Error(`unexpected block 0x${kind.toString(16)} at ${at - 1}`);
    const left = u16(), top = u16(), w = u16(), h = u16(), image_flags = u8();
    if (left !== 0 || top !== 0 || w !== width || h !== height || (image_flags & 0x40))
      throw new Error('a picture that is not the whole screen');
    if (image_flags & 0x80)
      at += 3 << ((image_flags & 7) + 1);
    const min_code_size = u8();
    pictures.push(lzw_decode(sub_blocks(), min_code_size, width * height));
  }
}

function lzw_decode(data, min_code_size, pixel_count)
{
  const out = new Uint8Array(pixel_count);
  const clear = 1 << min_code_size, end = clear + 1;
  // Each code is a prefix code and a last byte; its first byte is kept for the KwKwK case.
  const prefix = new Int32Array(4096), last = new Uint8Array(4096), first = new Uint8Array(4096);
  const length = new Int32Array(4096);
  for (let c = 0; c < clear; ++c) {
    prefix[c] = -1; last[c] = c; first[c] = c; length[c] = 1;
  }
  let size = min_code_size + 1, next = end + 1, previous = -1;
  let bits = 0, value = 0, n = 0;
  for (let i = 0; i < data.length && n < pixel_count;) {
    while (bits < size && i < data.length) {
      value |= data[i++] << bits;
      bits += 8;
    }
    if (bits < size)
      break;
    const code = value & ((1 << size) - 1);
    value >>>= size;
    bits -= size;
    if (code === clear) {
      size = min_code_size + 1; next = end + 1; previous = -1;
      continue;
    }
    if (code === end)
      break;
    let emit = code;
    if (previous !== -1 && next < 4096) {
      prefix[next] = previous;
      last[next] = code < next ? first[code] : first[previous];
      first[next] = first[previous];
      length[next] = length[previous] + 1;
      if (code === next)
        emit = next;
      ++next;
      if (next === 1 << size && size < 12)
        ++size;
    } else if (code >= next) {
      throw new Error('bad LZW code');
    }
    const len = length[emit];
    for (let c = emit, k = n + len - 1; c !== -1; c = prefix[c], --k)
      if (k < pixel_count)
        out[k] = last[c];
    n += len;
    previous = code;
  }
  if (n < pixel_count)
    throw new Error('picture data ends early');
  return out;
}
