// Whether a second renderer pays on a long page: the bands of one page
// painted by one tab, against the same tab with a twin (the same address
// loaded in a second window of the same browser, started once the first is
// loaded) that takes bands from the bottom while the first goes on from the
// top. Bands are asked for as the capture asks for them (PNG,
// optimizeForSpeed, beyond the window, the page's scripts stopped).
//
// Prints, for each way, when the page was loaded and when the last band was
// in (ms from the browser's start), and whether every band the twin painted
// has the very bytes the single tab painted for it. Also the cost of a band
// of one row: what every band pays before a pixel is painted (Chromium
// resizes the page's window to 1 x 1 and back for each capture beyond the
// window, and lays the page out at each size).
//
// The twin has a window of its own: a second tab in the same window is in
// the background, and the browser stops drawing it (a band then took over a
// minute to come back).
//   node twin_paint.js ADDRESS [WIDTH] [BAND_ROWS]
const crypto = require('crypto');
const puppeteer = require('puppeteer-core');

const args = [
  '--hide-scrollbars',
  '--disable-renderer-backgrounding',
  '--disable-backgrounding-occluded-windows',
  '--disable-background-timer-throttling',
  ...(process.getuid() === 0 ? ['--no-sandbox'] : []),
];

async function openWindow(browser, address, width) {
  const session = await browser.target().createCDPSession();
  const { targetId } = await session.send('Target.createTarget', { url: 'about:blank', newWindow: true });
  const target = await browser.waitForTarget((t) => t._targetId === targetId);
  const page = await target.page();
  await page.setViewport({ width, height: 768 });
  await page.goto(address, { waitUntil: 'load', timeout: 0 });
  const cdp = await page.createCDPSession();
  await cdp.send('Emulation.setScriptExecutionDisabled', { value: true });
  return { page, cdp };
}

function band(cdp, width, top, rows) {
  const clip = { x: 0, y: top, width, height: rows, scale: 1 };
  return cdp
    .send('Page.captureScreenshot', { format: 'png', optimizeForSpeed: true, captureBeyondViewport: true, clip })
    .then((shot) => crypto.createHash('sha1').update(shot.data).digest('hex'));
}

// Paints the page's bands, the twin (if any) taking them from the bottom.
async function paint(address, width, bandRows, twin) {
  const start = Date.now();
  const browser = await puppeteer.launch({
    executablePath: process.env.LANTERNIX_BROWSER || '/usr/bin/chromium',
    headless: true,
    pipe: true,
    args,
  });
  try {
    const first = await openWindow(browser, address, width);
    const height = await first.page.evaluate(() => document.documentElement.scrollHeight);
    const loaded = Date.now() - start;
    const tops = [];
    for (let top = 0; top < height; top += bandRows) tops.push(top);
    const hashes = new Array(tops.length);
    const byTwin = new Set();
    let next = 0;
    let last = tops.length; // bands [next, last) are left
    const work = async (view, fromTop) => {
      while (next < last) {
        const i = fromTop ? next++ : --last;
        hashes[i] = await band(view.cdp, width, tops[i], Math.min(bandRows, height - tops[i]));
        if (!fromTop) byTwin.add(i);
      }
    };
    const jobs = [work(first, true)];
    if (twin) jobs.push(openWindow(browser, address, width).then((second) => work(second, false)));
    await Promise.all(jobs);
    const done = Date.now() - start;
    const tiny = [];
    for (let i = 0; i < 3; ++i) {
      const t = Date.now();
      await band(first.cdp, width, Math.floor(height / 2), 1);
      tiny.push(Date.now() - t);
    }
    return { height, loaded, done, hashes, byTwin, tiny };
  } finally {
    await browser.close();
  }
}

(async () => {
  const [address, width = '1024', bandRows = '40960'] = process.argv.slice(2);
  const one = await paint(address, Number(width), Number(bandRows), false);
  const two = await paint(address, Number(width), Number(bandRows), true);
  const same = [...two.byTwin].every((i) => two.hashes[i] === one.hashes[i]);
  console.log(`${address}: ${one.height} rows in ${one.hashes.length} bands of ${bandRows}`);
  console.log(`  one tab:   loaded ${one.loaded} ms, last band in at ${one.done} ms`);
  console.log(`  with twin: loaded ${two.loaded} ms, last band in at ${two.done} ms` +
              ` (${(two.done / one.done).toFixed(2)} of one tab's), twin painted ${two.byTwin.size} band(s)`);
  console.log(`  twin's bands the same bytes as the single tab's: ${same ? 'yes' : 'NO'}`);
  console.log(`  a band of one row: ${one.tiny.join(' ')} ms`);
})().catch((error) => {
  console.error(error);
  process.exit(1);
});
