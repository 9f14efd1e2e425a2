// Playwright on a list of pages, as its users write a batch: one browser,
// one browser context, a new page per address, one after another, each
// loaded to its load event and taken with page.screenshot({ fullPage: true,
// path }). With --context-per-page, each page gets a context of its own
// (browser.newPage), as when the pages must not share cookies or storage.
//   node batch.js LIST OUT_DIR WIDTH [--context-per-page]
const fs = require('fs');
const path = require('path');
const { chromium } = require('playwright-core');

(async () => {
  const [list, outDir, width, mode] = process.argv.slice(2);
  const contextPerPage = mode === '--context-per-page';
  const addresses = fs.readFileSync(list, 'utf8').split('\n').filter((line) => line.trim() && !line.startsWith('#'));
  const browser = await chromium.launch({
    executablePath: process.env.LANTERNIX_BROWSER || '/usr/bin/chromium',
    headless: true,
    chromiumSandbox: process.getuid() !== 0,
  });
  const viewport = { width: Number(width), height: 768 };
  const context = contextPerPage ? null : await browser.newContext({ viewport });
  try {
    for (const [i, url] of addresses.entries()) {
      // browser.newPage makes a context for the page and closes it with it.
      const page = contextPerPage ? await browser.newPage({ viewport }) : await context.newPage();
      await page.goto(url, { waitUntil: 'load', timeout: 0 });
      await page.screenshot({ fullPage: true, path: path.join(outDir, `${i + 1}.png`), timeout: 0 });
      await page.close();
    }
  } finally {
    await browser.close();
  }
})().catch((error) => {
  console.error(error.message);
  process.exit(1);
});
