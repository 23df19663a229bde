// The engine's own timeline around a piece of benchmark work: the durations,
// in milliseconds, of the main thread's events of a kind (painting, frame
// callbacks) recorded while it ran.

/** A tracer for `page`: `trace(during)` runs `during` with the timeline on and
 *  answers its result, the events and `ms(name)`, the durations of the events
 *  so named. `categories` widen what is recorded. */
export async function timelineOf(page, categories = 'devtools.timeline') {
  const cdp = await page.context().newCDPSession(page);
  return async (during) => {
    const events = [];
    const collect = (e) => events.push(...e.value);
    cdp.on('Tracing.dataCollected', collect);
    const complete = new Promise((r) => cdp.once('Tracing.tracingComplete', r));
    await cdp.send('Tracing.start', { categories, transferMode: 'ReportEvents' });
    const result = await during();
    await cdp.send('Tracing.end');
    await complete;
    cdp.off('Tracing.dataCollected', collect);
    const ms = (name) => events.filter((e) => e.name === name && e.ph === 'X').map((e) => e.dur / 1000);
    return { result, events, ms };
  };
}
