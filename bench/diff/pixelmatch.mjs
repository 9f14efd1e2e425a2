// pixelmatch as its users run it: both PNG files read with pngjs, compared
// at the default threshold (0.1, anti-aliased pixels not counted), the
// count of changed pixels printed. pixelmatch refuses pictures of different
// sizes; like Playwright's comparator, this pads both to the larger size
// first, so that the grown pair gets a count at all.
import fs from 'node:fs';
import pixelmatch from 'pixelmatch';
import { PNG } from 'pngjs';

function padded(image, width, height) {
  if (image.width === width && image.height === height) return image;
  const out = new PNG({ width, height });
  PNG.bitblt(image, out, 0, 0, image.width, image.height, 0, 0);
  return out;
}

const [a, b] = process.argv.slice(2).map(file => PNG.sync.read(fs.readFileSync(file)));
const width = Math.max(a.width, b.width), height = Math.max(a.height, b.height);
const changed = pixelmatch(padded(a, width, height).data, padded(b, width, height).data, null, width, height,
                           { threshold: 0.1 });
console.log(changed);
