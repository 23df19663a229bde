// The longest stalls of the program's two threads that an operator feels
// while `action` runs: the window thread (the round trip of a DevTools
// request, which that thread answers) and the page's thread (the longest gap
// of a 4 ms timer loop). For the whole-program tests' loose bounds and the
// benchmarks' figures.

/** Runs `action` and answers { window, page, ms }: the two longest stalls and how long it took, in ms. */
export async function stallsDuring(app, action) {
  const { page } = app;
  await page.evaluate(() => {
    const s = (window.__stall = { on: true, max: 0, last: performance.now() });
    const loop = () => {
      if (!s.on) return;
      const now = performance.now();
      s.max = Math.max(s.max, now - s.last);
      s.last = now;
      setTimeout(loop, 4);
    };
    setTimeout(loop, 4);
  });
  const cdp = await app.browser.newBrowserCDPSession();
  let on = true;
  let windowMax = 0;
  const probe = (async () => {
    while (on) {
      const t = performance.now();
      await cdp.send('Browser.getVersion');
      windowMax = Math.max(windowMax, performance.now() - t);
      await new Promise((r) => setTimeout(r, 4));
    }
  })();
  const t0 = performance.now();
  try {
    await action();
  } finally {
    on = false;
    await probe;
    await cdp.detach();
  }
  const ms = performance.now() - t0;
  const pageMax = await page.evaluate(() => {
    window.__stall.on = false;
    return window.__stall.max;
  });
  return { window: windowMax, page: pageMax, ms };
}
