// Keeps the pill's size (style variables, which the pill animates to) and
// its window's canvas in step, so that the window never cuts the pill off:
// a growing pill gets its larger canvas first; a shrinking one keeps the old
// canvas until its transition ends (or the fallback time has passed).

import { GROW_MS, grows, SHRINK_FALLBACK_MS, SHRINK_MS, sameSize, shrinks, type PillShape, type Size } from "./pillLayout";

const MORPH_PROPERTIES = new Set(["width", "height", "border-radius"]);

export class PillLayoutSync {
  private shape: PillShape | null = null;
  private canvas: Size | null = null;
  private pendingShrink: (() => void) | null = null;

  constructor(
    private readonly pill: HTMLElement,
    private readonly requestCanvas: (size: Size) => void,
  ) {}

  update(shape: PillShape, canvas: Size): void {
    const previous = this.shape;
    this.shape = shape;
    if (!previous) {
      this.apply(shape, GROW_MS);
      this.request(canvas);
      return;
    }
    if (sameSize(previous, shape) && Math.abs(previous.radius - shape.radius) < 0.5) {
      if (!this.pendingShrink) this.requestWhenChanged(canvas);
      return;
    }
    if (grows(previous, shape)) {
      this.cancelShrink();
      this.requestWhenChanged(canvas);
      this.apply(shape, GROW_MS);
      return;
    }
    if (shrinks(previous, shape)) {
      this.cancelShrink();
      this.apply(shape, SHRINK_MS);
      if (this.canvas && sameSize(this.canvas, canvas)) return;
      this.afterShrink(() => this.request(canvas));
      return;
    }
    this.cancelShrink();
    this.requestWhenChanged(canvas);
    this.apply(shape, GROW_MS);
  }

  dispose(): void {
    this.cancelShrink();
  }

  private apply(shape: PillShape, durationMs: number): void {
    const style = this.pill.style;
    style.setProperty("--pill-morph-ms", `${durationMs}ms`);
    style.setProperty("--pill-w", `${shape.width}px`);
    style.setProperty("--pill-h", `${shape.height}px`);
    style.setProperty("--pill-r", `${shape.radius}px`);
  }

  private request(canvas: Size): void {
    this.canvas = canvas;
    this.requestCanvas(canvas);
  }

  private requestWhenChanged(canvas: Size): void {
    if (!this.canvas || !sameSize(this.canvas, canvas)) this.request(canvas);
  }

  private afterShrink(run: () => void): void {
    let done = false;
    const finish = () => {
      if (done) return;
      done = true;
      this.cancelShrink();
      run();
    };
    const ended = (event: TransitionEvent) => {
      if (event.target === this.pill && MORPH_PROPERTIES.has(event.propertyName)) finish();
    };
    const timer = setTimeout(finish, SHRINK_FALLBACK_MS);
    this.pill.addEventListener("transitionend", ended);
    this.pendingShrink = () => {
      clearTimeout(timer);
      this.pill.removeEventListener("transitionend", ended);
    };
  }

  private cancelShrink(): void {
    const cancel = this.pendingShrink;
    this.pendingShrink = null;
    cancel?.();
  }
}
