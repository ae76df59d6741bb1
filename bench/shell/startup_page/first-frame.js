// The page shell's first animation frame: its moment and the moment the
// page's navigation began, in milliseconds since 1970 (the clock the
// benchmark reads too), go to the native side through the page's bridge. In
// the program that is a start-up mark, which the program prints with its
// own; in the minimal program, a message to its "echo" handler.
requestAnimationFrame(() => {
  const report = `epoch_ms=${(performance.timeOrigin + performance.now()).toFixed(1)}` +
    ` time_origin_ms=${performance.timeOrigin.toFixed(1)}`;
  const program = window.__VANTREL__;
  if (program) {
    program.core.invoke('startup_mark', { label: `shell_first_frame ${report}` });
  } else {
    window.webkit.messageHandlers.echo.postMessage(report);
  }
});
