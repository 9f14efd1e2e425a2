// A browserless server for bench/batch_pool.sh, on the Chromium that
// PLAYWRIGHT_BROWSERS_PATH leads to (the script links Debian's there, in
// the place Playwright's own download would take). Its routes for Chrome,
// Edge, Firefox and WebKit are left out: their browsers are not installed,
// and browserless refuses to start with a route it has no browser for.
// HOST, PORT, TOKEN and CONCURRENT come from the environment, as
// browserless reads them.
import { Browserless } from '@browserless.io/browserless';

class ChromiumOnly extends Browserless {
  routeIsDisabled(route) {
    return /^(Chrome|Edge|Firefox|WebKit)/.test(route.browser?.name ?? '') || super.routeIsDisabled(route);
  }
}

await new ChromiumOnly().start();
