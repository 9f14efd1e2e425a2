// Where the browser's time goes when it paints bands as batch asks for
// them: Page.captureScreenshot as PNG with optimizeForSpeed, beyond the
// window, one band after another down a page, under Chromium's own
// tracing. Prints the wall time of the bands and, summed over the browser's
// threads, the trace events that make a band: the page's rasterising (in
// tiles, on worker threads), the compositor drawing the frame into the
// copy, and the PNG encoding; the rest is the base64 text's way to us.
//   node paint_trace.js ADDRESS [WIDTH] [BAND_ROWS]
const puppeteer = require('puppeteer-core');

// The events each part of a band is summed from.
const parts = {
  rasterise: ['RasterTask'],
  composite: ['Display::DrawAndSwap'],
  'copy out': ['viz::mojom::CopyOutputResultSender::SendResult'],
  'png encode': ['EncodeBitmapAsPngFast', 'EncodeBitmapAsPng'],
  'layout and paint': ['WebFrameWidgetImpl::UpdateLifecycle'],
};

async function readTrace(cdp, stream) {
  let text = '';
  for (;;) {
    const chunk = await cdp.send('IO.read', { handle: stream });
    text += chunk.base64Encoded ? Buffer.from(chunk.data, 'base64').toString() : chunk.data;
    if (chunk.eof) return JSON.parse(text).traceEvents;
  }
}

(async () => {
  const [address, width = '1024', band = '2600'] = process.argv.slice(2);
  const browser = await puppeteer.launch({
    executablePath: process.env.LANTERNIX_BROWSER || '/usr/bin/chromium',
    headless: true,
    pipe: true,
    args: ['--hide-scrollbars', ...(process.getuid() === 0 ? ['--no-sandbox'] : [])],
  });
  try {
    const page = await browser.newPage();
    await page.setViewport({ width: Number(width), height: 768 });
    await page.goto(address, { waitUntil: 'load', timeout: 0 });
    const height = await page.evaluate(() => document.documentElement.scrollHeight);
    const cdp = await page.createCDPSession();
    await cdp.send('Tracing.start', { transferMode: 'ReturnAsStream', traceConfig: { includedCategories: ['*'] } });
    const start = process.hrtime.bigint();
    let bytes = 0;
    for (let top = 0; top < height; top += Number(band)) {
      const clip = { x: 0, y: top, width: Number(width), height: Math.min(Number(band), height - top), scale: 1 };
      const shot = await cdp.send('Page.captureScreenshot', { format: 'png', optimizeForSpeed: true, captureBeyondViewport: true, clip });
      bytes += shot.data.length;
    }
    const wall = Number(process.hrtime.bigint() - start) / 1e6;
    const complete = new Promise((resolve) => cdp.once('Tracing.tracingComplete', resolve));
    await cdp.send('Tracing.end');
    const events = await readTrace(cdp, (await complete).stream);
    console.log(`${width} x ${height} pixels in bands of ${band} rows: ${wall.toFixed(0)} ms, ` +
                `${(bytes / 1e6).toFixed(1)} MB of base64`);
    console.log('part               wall ms   cpu ms  share of the bands\' wall');
    for (const [part, names] of Object.entries(parts)) {
      let dur = 0, cpu = 0;
      for (const e of events) {
        if (e.ph === 'X' && names.includes(e.name)) { dur += e.dur || 0; cpu += e.tdur || 0; }
      }
      console.log(`${part.padEnd(16)} ${(dur / 1000).toFixed(0).padStart(9)} ${(cpu / 1000).toFixed(0).padStart(8)}` +
                  `  ${(100 * dur / 1000 / wall).toFixed(0).padStart(5)}%`);
    }
  } finally {
    await browser.close();
  }
})().catch((error) => {
  console.error(error.message);
  process.exit(1);
});
