// The floating pill: the whole page of the small always-on-top window. It
// never records: its buttons send the pill's events to every window, and the
// main window carries them out. It learns the true state from the native
// status, polled every 400 ms. The levels and the bars' heights live in
// refs and style variables, never in rendered state.

import "./floatingPill.css";

import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type MouseEvent } from "react";

import { branches, isMac } from "../platform/branches";
import { createPillTones, type PillTone } from "../ui/pillTones";
import { pillBridge, type PillEvent } from "./pillBridge";
import {
  BAR_COUNT,
  BAR_REST,
  barColours,
  barHeight,
  CANCELLED_MS,
  canvasFor,
  capsuleCanvas,
  CLICK_IGNORE_MS,
  isRunning,
  keptLabelWidth,
  keptLevel,
  launchWidth,
  pillShape,
  pillWindowOf,
  POINTER_LEAVE_MS,
  pollMayApply,
  PROCESSING_MS,
  shortcutLetter,
  stateOfStatus,
  STATUS_POLL_MS,
  SUCCESS_MS,
  TOOLTIP_DELAY_MS,
  TOOLTIP_FADE_MS,
  tooltipShown,
  type PillState,
  type PillWindow,
  type TooltipState,
} from "./pillLayout";
import { PillLayoutSync } from "./pillLayoutSync";
import { pillTexts as t } from "./pillTexts";
import { createCanvasRequester, startSerialPoll } from "./pillTiming";

// How many times the pill has rendered, for the checks that hold the level
// polling out of rendering (read on window; nothing draws it).
let renders = 0;
function countRender(): void {
  renders += 1;
  (window as unknown as { vantrelPillRenders?: number }).vantrelPillRenders = renders;
}

// The document and its root take the canvas: without scroll bars, and
// opaque in the pill's own dark colour where the window cannot show
// through, else transparent. A window the capsule's own size has the
// capsule fill it.
function useWindowLook(kind: PillWindow): void {
  useEffect(() => {
    const root = document.documentElement;
    root.classList.add("floating-pill-window");
    if (kind === "capsule" || (kind === "canvas" && branches.opaquePill)) root.classList.add("floating-pill-opaque");
    if (kind === "capsule") root.classList.add("floating-pill-capsule");
    return () => root.classList.remove("floating-pill-window", "floating-pill-opaque", "floating-pill-capsule");
  }, [kind]);
}

export default function FloatingPill() {
  countRender();
  const [windowKind] = useState<PillWindow>(() => pillWindowOf(window.location.search));
  useWindowLook(windowKind);
  const [state, setState] = useState<PillState>("idle");
  const [pointerOver, setPointerOver] = useState(false);
  const [tooltip, setTooltip] = useState<TooltipState>("hidden");
  const [labelWidth, setLabelWidth] = useState<number | null>(null);
  const [shortcutKey, setShortcutKey] = useState<string | null>(null);

  const stateRef = useRef(state);
  stateRef.current = state;
  const tooltipRef = useRef(tooltip);
  tooltipRef.current = tooltip;
  const lock = useRef<PillState | null>(null);
  const ignoreUntil = useRef(0);
  const soundsOn = useRef(true);
  const levels = useRef({ mic: 0, system: 0 });
  const pillRef = useRef<HTMLDivElement>(null);
  const barsRef = useRef<HTMLDivElement>(null);
  const labelRef = useRef<HTMLSpanElement>(null);
  const timers = useRef(new Set<ReturnType<typeof setTimeout>>());

  const tones = useMemo(() => createPillTones(() => soundsOn.current), []);
  const play = useCallback((tone: PillTone) => tones.play(tone), [tones]);
  const send = useCallback((name: PillEvent) => {
    pillBridge.send(name).catch(() => undefined);
  }, []);
  const later = useCallback((ms: number, run: () => void) => {
    const timer = setTimeout(() => {
      timers.current.delete(timer);
      run();
    }, ms);
    timers.current.add(timer);
  }, []);
  useEffect(() => {
    const pending = timers.current;
    return () => {
      for (const timer of pending) clearTimeout(timer);
      pending.clear();
    };
  }, []);

  // Sounds and shortcut: read once, then the sounds follow the native event.
  useEffect(() => {
    if (!pillBridge.inShell()) return;
    let stop: (() => void) | null = null;
    let gone = false;
    pillBridge.soundsOn().then(
      (on) => (soundsOn.current = on),
      () => undefined,
    );
    pillBridge.shortcutKey().then(
      (key) => !gone && setShortcutKey(key),
      () => undefined,
    );
    pillBridge
      .onSoundsChanged((on) => (soundsOn.current = on))
      .then(
        (unlisten) => (gone ? unlisten() : (stop = unlisten)),
        () => undefined,
      );
    return () => {
      gone = true;
      stop?.();
    };
  }, []);

  // The status poll: at once and every 400 ms, one call in flight.
  useEffect(() => {
    if (!pillBridge.inShell()) return;
    const mayApply = () => pollMayApply(Date.now(), ignoreUntil.current, lock.current !== null);
    const poll = startSerialPoll({
      everyMs: STATUS_POLL_MS,
      read: pillBridge.status,
      mayRun: mayApply,
      immediately: true,
      apply: (status) => {
        const shown = stateOfStatus(status);
        if (shown !== stateRef.current) setState(shown);
      },
    });
    return () => poll.stop();
  }, []);

  // The levels, read every 50 ms while recording through the bridge's
  // polling (one read in flight), kept in a ref.
  useEffect(() => {
    if (state !== "recording" || !pillBridge.inShell()) return;
    pillBridge.startLevels(
      (mic) => (levels.current = { ...levels.current, mic: keptLevel(mic) }),
      (system) => (levels.current = { ...levels.current, system: keptLevel(system) }),
    );
    return () => pillBridge.stopLevels();
  }, [state]);

  // The bars: moved every frame while recording, at rest otherwise.
  useEffect(() => {
    const bars = barsRef.current;
    if (!bars) return;
    const items = Array.from(bars.children) as HTMLElement[];
    const rest = () => {
      for (const bar of items) bar.style.setProperty("--bar-h", `${BAR_REST}px`);
      bars.style.removeProperty("--bar-glow");
    };
    if (state !== "recording") {
      rest();
      return;
    }
    let phase = 0;
    let frame = requestAnimationFrame(function draw() {
      phase += 0.22;
      const { mic, system } = levels.current;
      items.forEach((bar, i) => bar.style.setProperty("--bar-h", `${barHeight(i, mic, system, phase)}px`));
      const colours = barColours(mic, system);
      bars.style.setProperty("--bar-top", colours.top);
      bars.style.setProperty("--bar-bottom", colours.bottom);
      if (colours.glow) bars.style.setProperty("--bar-glow", colours.glow);
      else bars.style.removeProperty("--bar-glow");
      frame = requestAnimationFrame(draw);
    });
    return () => {
      cancelAnimationFrame(frame);
      rest();
    };
  }, [state]);

  // The start label's width: when the pill opens, and once the fonts are in.
  useEffect(() => {
    let gone = false;
    const measure = () => {
      const label = labelRef.current;
      if (gone || !label) return;
      const measured = launchWidth(label.getBoundingClientRect().width);
      setLabelWidth((held) => keptLabelWidth(held, measured));
    };
    measure();
    document.fonts?.ready.then(measure, () => undefined);
    return () => {
      gone = true;
    };
  }, []);

  // The pill's size and its window's canvas.
  const shape = pillShape(state, pointerOver, labelWidth);
  const canvas = windowKind === "capsule" ? capsuleCanvas(shape) : canvasFor(state, pointerOver, tooltip, labelWidth);
  const sync = useRef<PillLayoutSync | null>(null);
  // One requester for the page's life, so that one frame sends one resize.
  const requester = useMemo(
    () =>
      createCanvasRequester(({ width, height }) => {
        if (pillBridge.inShell()) pillBridge.resize(width, height).catch(() => undefined);
      }),
    [],
  );
  useLayoutEffect(() => {
    const pill = pillRef.current;
    if (!pill) return;
    sync.current = new PillLayoutSync(pill, (size) => requester.request(size));
    return () => {
      sync.current?.dispose();
      sync.current = null;
    };
  }, [requester]);
  useLayoutEffect(() => {
    sync.current?.update(shape, canvas);
  }, [shape.width, shape.height, shape.radius, canvas.width, canvas.height]); // eslint-disable-line react-hooks/exhaustive-deps -- the sizes are the inputs

  // The pointer and the shortcut's tooltip.
  const leaveTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const tooltipTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const clearTimer = (slot: { current: ReturnType<typeof setTimeout> | null }) => {
    if (slot.current !== null) clearTimeout(slot.current);
    slot.current = null;
  };
  useEffect(
    () => () => {
      clearTimer(leaveTimer);
      clearTimer(tooltipTimer);
    },
    [],
  );
  const hideTooltip = useCallback(() => {
    clearTimer(tooltipTimer);
    setTooltip("hidden");
  }, []);
  useEffect(() => {
    if (state !== "idle") hideTooltip();
  }, [state, hideTooltip]);
  const onPointerEnter = () => {
    clearTimer(leaveTimer);
    setPointerOver(true);
    // A window the capsule's size has no room for the tooltip.
    if (windowKind === "capsule" || stateRef.current !== "idle" || tooltipTimer.current !== null) return;
    tooltipTimer.current = setTimeout(() => {
      tooltipTimer.current = null;
      if (stateRef.current === "idle") setTooltip("visible");
    }, TOOLTIP_DELAY_MS);
  };
  const onPointerLeave = () => {
    clearTimer(leaveTimer);
    leaveTimer.current = setTimeout(() => {
      leaveTimer.current = null;
      setPointerOver(false);
      clearTimer(tooltipTimer);
      if (tooltipRef.current !== "visible") return;
      setTooltip("exiting");
      tooltipTimer.current = setTimeout(() => {
        tooltipTimer.current = null;
        setTooltip("hidden");
      }, TOOLTIP_FADE_MS);
    }, POINTER_LEAVE_MS);
  };

  // Clicks.
  const ignorePolls = () => {
    ignoreUntil.current = Date.now() + CLICK_IGNORE_MS;
  };
  const show = (next: PillState) => {
    stateRef.current = next;
    setState(next);
  };
  const transient = (steps: [PillState, number, (() => void)?][]) => {
    let at = 0;
    for (const [step, ms, then] of steps) {
      const enter = () => {
        lock.current = step;
        show(step);
        then?.();
      };
      if (at === 0) enter();
      else later(at, enter);
      at += ms;
    }
    later(at, () => {
      lock.current = null;
      show("idle");
    });
  };
  const onPillClick = (event: MouseEvent) => {
    if ((event.target as Element).closest("button")) return;
    if (stateRef.current !== "idle") return;
    play("launch");
    hideTooltip();
    ignorePolls();
    send("floating-pill-start");
    show("recording");
  };
  const onPause = () => {
    ignorePolls();
    if (stateRef.current === "recording") {
      send("floating-pill-pause");
      show("paused");
    } else if (stateRef.current === "paused") {
      send("floating-pill-resume");
      show("recording");
    }
  };
  const onStop = () => {
    play("send");
    send("floating-pill-stop");
    lock.current = "processing";
    transient([
      ["processing", PROCESSING_MS],
      ["success", SUCCESS_MS, () => play("success")],
    ]);
  };
  const onDelete = () => {
    lock.current = "confirm";
    show("confirm");
  };
  const onBack = () => {
    lock.current = null;
    show("recording");
  };
  const onConfirmDelete = () => {
    play("delete");
    send("floating-pill-cancel");
    lock.current = "cancelled";
    transient([["cancelled", CANCELLED_MS]]);
  };
  // A press inside the pill never takes the focus from another window's field.
  const keepFocus = (event: MouseEvent) => event.preventDefault();

  const idle = state === "idle";
  const running = isRunning(state);
  const launching = idle && pointerOver;
  const badge = state === "processing" || state === "success" || state === "cancelled";
  return (
    <div className="floating-pill-canvas" role="toolbar" aria-label={t.toolbar}>
      {tooltipShown(tooltip) && (
        <div className={`floating-pill-tooltip floating-pill-tooltip-${tooltip}`} role="tooltip">
          <span>{t.launch}</span>
          <kbd>{isMac() ? t.cmd : t.ctrl}</kbd>
          <kbd>{t.shift}</kbd>
          <kbd>{shortcutLetter(shortcutKey)}</kbd>
        </div>
      )}
      <div
        ref={pillRef}
        className={`floating-pill floating-pill-${state}${pointerOver ? " floating-pill-over" : ""}`}
        data-state={state}
        onClick={onPillClick}
        onMouseDown={keepFocus}
        onPointerEnter={onPointerEnter}
        onPointerLeave={onPointerLeave}
        {...(idle ? { role: "button", "aria-label": t.launch } : {})}
      >
        <span ref={labelRef} className={`floating-pill-label${launching ? " floating-pill-shown" : ""}`} aria-hidden="true">
          {t.launch}
        </span>
        {running && pointerOver && (
          <button type="button" className="floating-pill-side floating-pill-delete" aria-label={t.delete} onClick={onDelete}>
            <TrashGlyph />
          </button>
        )}
        <div ref={barsRef} className={`floating-pill-bars${running ? " floating-pill-shown" : ""}`} aria-hidden="true">
          {Array.from({ length: BAR_COUNT }, (_, i) => (
            <span key={i} className="floating-pill-bar" />
          ))}
        </div>
        {running && pointerOver && (
          <span className="floating-pill-side floating-pill-right">
            <button type="button" className="floating-pill-pause" aria-label={t.pause} title={t.pauseTitle} onClick={onPause}>
              {state === "paused" ? <PlayGlyph /> : <PauseGlyph />}
            </button>
            <button type="button" className="floating-pill-send" aria-label={t.stop} title={t.stopTitle} onClick={onStop}>
              <ArrowGlyph />
            </button>
          </span>
        )}
        {state === "confirm" && (
          <span className="floating-pill-confirm-row">
            <button type="button" className="floating-pill-back" onClick={onBack}>
              {t.back}
            </button>
            <TrashGlyph />
            <button type="button" className="floating-pill-confirm-delete" onClick={onConfirmDelete}>
              {t.confirmDelete}
            </button>
          </span>
        )}
        {badge && (
          <span className={`floating-pill-badge floating-pill-badge-${state}`}>
            <svg viewBox="0 0 24 24" aria-hidden="true" focusable="false">
              <circle className="floating-pill-arc" cx="12" cy="12" r="9" />
              {state === "success" && <path className="floating-pill-mark" d="M7.5 12.5l3 3 6-6.5" />}
              {state === "cancelled" && <path className="floating-pill-mark" d="M8.5 8.5l7 7M15.5 8.5l-7 7" />}
            </svg>
          </span>
        )}
      </div>
    </div>
  );
}

const glyph = (children: React.ReactNode) => (
  <svg viewBox="0 0 24 24" width="16" height="16" fill="none" stroke="currentColor" strokeWidth="2" strokeLinecap="round" strokeLinejoin="round" aria-hidden="true" focusable="false">
    {children}
  </svg>
);
const TrashGlyph = () => glyph(<path d="M4 7h16M9 7V4h6v3M6 7l1 13h10l1-13" />);
const PauseGlyph = () => glyph(<path d="M9 5v14M15 5v14" />);
const PlayGlyph = () => glyph(<path d="M8 5l11 7-11 7z" />);
const ArrowGlyph = () => glyph(<path d="M12 19V5M6 11l6-6 6 6" />);
