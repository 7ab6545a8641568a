// Owns the browser engines a check can run in, behind one set of calls: Chromium (browser.mjs, headless,
// spoken to over the DevTools protocol) and WebKit (webkit.mjs, WebKitGTK's MiniBrowser over WebDriver, on
// the tests' own display and sound server). Each gives runChecks its browser and the site as served, and
// the few things the two do differently: hiding the page and showing it again, and its console errors.
import { Browser } from './browser.mjs';
import { PROBE } from './probe.mjs';
import { WebKit, withInit } from './webkit.mjs';

export const ENGINES = {
  chromium: {
    name: 'Chromium',
    launch: () => Browser.launch(),
    site: (site) => site,
    // (The probe goes in as each page is opened.)
    open: (browser, url) => browser.newPage(url, { init: PROBE }),
    // Another tab in front hides the page.
    async hide(page) {
      page.cover = await page.browser.newPage('about:blank');
    },
    async show(page) {
      await page.cover.close();
      page.cover = null;
      await page.bringToFront();
    },
    consoleErrors: async (page) => page.errors,
  },
  webkit: {
    name: 'WebKit',
    launch: () => WebKit.launch(),
    // (The probe comes with the site: WebDriver cannot put a script before the page's own.)
    site: (site, work) => withInit(site, work, PROBE),
    open: (browser, url) => browser.newPage(url),
    // A minimised window's page is hidden.
    hide: (page) => page.minimize(),
    show: (page) => page.restore(),
    consoleErrors: (page) => page.consoleErrors(),
  },
};

// The engine a test's third argument names (Chromium when none).
export function engineFromArguments() {
  const name = process.argv[4] || 'chromium';
  const engine = ENGINES[name];
  if (!engine) {
    console.error(`unknown engine "${name}" (${Object.keys(ENGINES).join(', ')})`);
    process.exit(2);
  }
  return engine;
}
