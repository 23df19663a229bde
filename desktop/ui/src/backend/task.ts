// Work split across tasks, so the page keeps drawing and answering input.

/** Resolves in a task of its own, after what the page has waiting (a frame, input). */
export function nextTask(): Promise<void> {
  return new Promise((resolve) => {
    const c = new MessageChannel();
    c.port1.onmessage = () => {
      c.port1.close();
      resolve();
    };
    c.port2.postMessage(null);
  });
}
