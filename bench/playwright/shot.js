// Playwright's full-page screenshot of one address, as a user of it would
// take one: the same Chromium, the same width, the page loaded to its load
// event, then page.screenshot({ fullPage: true, path }).
//   node shot.js URL WIDTH OUT.png
const { chromium } = require('playwright-core');

(async () => {
  const [url, width, out] = process.argv.slice(2);
  const browser = await chromium.launch({
    executablePath: process.env.LANTERNIX_BROWSER || '/usr/bin/chromium',
    headless: true,
    chromiumSandbox: process.getuid() !== 0,
  });
  try {
    const page = await browser.newPage({ viewport: { width: Number(width), height: 768 } });
    await page.goto(url, { waitUntil: 'load', timeout: 0 });
    await page.screenshot({ fullPage: true, path: out, timeout: 0 });
  } finally {
    await browser.close();
  }
})().catch((error) => {
  console.error(error.message);
  process.exit(1);
});
