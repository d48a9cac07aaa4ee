// Animated GIFs read back frame by frame, for the tests of the page's GIF: each frame as
// written (its rectangle, disposal, delay and pixels), so that two files are compared
// for what a player shows, whatever bytes their encoders chose.
import assert from 'node:assert/strict';

import omggif from 'omggif';

const { GifReader } = omggif;

// Every frame of the file: {x, y, w, h, disposal, delay (cs), pixels (RGBA of the
// rectangle)}; also the screen's size and the loop count.
export function gifFrames(bytes) {
  const reader = new GifReader(new Uint8Array(bytes));
  const frames = [];
  const screen = new Uint8Array(reader.width * reader.height * 4);
  for (let i = 0; i < reader.numFrames(); ++i) {
    const f = reader.frameInfo(i);
    screen.fill(0);
    reader.decodeAndBlitFrameRGBA(i, screen);
    const pixels = new Uint8Array(f.width * f.height * 4);
    for (let y = 0; y < f.height; ++y) {
      const at = ((f.y + y) * reader.width + f.x) * 4;
      pixels.set(screen.subarray(at, at + f.width * 4), y * f.width * 4);
    }
    frames.push({ x: f.x, y: f.y, w: f.width, h: f.height, disposal: f.disposal, delay: f.delay, pixels });
  }
  return { width: reader.width, height: reader.height, loops: reader.loopCount(), frames };
}

// The two files show the same animation, frame for frame: the same rectangles, disposal,
// delays and pixels.
export function assertSameGif(got, want, what) {
  const a = gifFrames(got);
  const b = gifFrames(want);
  assert.deepEqual([a.width, a.height, a.loops], [b.width, b.height, b.loops], `${what}: the screen`);
  for (let i = 0; i < Math.min(a.frames.length, b.frames.length); ++i) {
    const { pixels: pa, ...fa } = a.frames[i];
    const { pixels: pb, ...fb } = b.frames[i];
    assert.deepEqual(fa, fb, `${what}: frame ${i + 1} of ${b.frames.length}`);
    assert.ok(Buffer.from(pa).equals(Buffer.from(pb)), `${what}: the pixels of frame ${i + 1}`);
  }
  assert.equal(a.frames.length, b.frames.length, `${what}: the number of frames`);
}
