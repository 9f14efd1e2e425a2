// Playwright on a list of pages, as its users capture many: one browser, a
// new page per address, one after another, each loaded to its load event
// and taken with page.screenshot({ fullPage: true, path }).
//   node batch.js LIST OUT_DIR WIDTH
const fs = require('fs');
const path = require('path');
const { chromium } = require('playwright-core');

(async () => {
  const [list, outDir, width] = process.argv.slice(2);
  const addresses = fs.readFileSync(list, 'utf8').split('\n').filter((line) => line.trim() && !line.startsWith('#'));
  const browser = await chromium.launch({
    executablePath: process.env.LANTERNIX_BROWSER || '/usr/bin/chromium',
    headless: true,
    chromiumSandbox: process.getuid() !== 0,
  });
  try {
    for (const [i, url] of addresses.entries()) {
      const page = await browser.newPage({ viewport: { width: Number(width), height: 768 } });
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
