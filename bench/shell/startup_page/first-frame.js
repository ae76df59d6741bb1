// The page shell's first animation frame: its moment, in milliseconds since
// 1970 (the clock the benchmark reads too), goes to the native side through
// the page's bridge. In the program that is a start-up mark, which the
// program prints with its own; in the minimal program, its "echo" handler.
requestAnimationFrame(() => {
  const moment = (performance.timeOrigin + performance.now()).toFixed(1);
  const program = window.__VANTREL__;
  if (program) {
    program.core.invoke('startup_mark', { label: `shell_first_frame epoch_ms=${moment}` });
  } else {
    window.webkit.messageHandlers.echo.postMessage(moment);
  }
});
