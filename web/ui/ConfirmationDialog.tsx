// A short, self-closing animated confirmation: a round icon (a check mark
// drawn in 0.5 s, a triangle for a warning), ripples and a burst of
// particles, with the sound of its kind. In card display a white card with
// the title and the description sits on a dimmed, blurred backdrop; in icon
// display only the coloured icon shows.
//
// Each rise of the open flag plays the confirmation once: the sound after
// two animation frames (or 3 s without frames), then the drawing. With the
// guard (the default in icon display) it hides after the closing delay and
// calls the close callback after the exit delay; without it, it hides and
// calls back after the closing delay. A new opening needs the open flag to
// go false first.

import { useEffect, useRef, useState, type CSSProperties, type ReactNode } from "react";

import "./kit.css";
import { uiSounds } from "./soundDesign";
import { uiTexts } from "./texts";

export type ConfirmationVariant = "default" | "warning" | "danger" | "info";
export type ConfirmationDisplay = "card" | "icon";
export type ConfirmationSound = "save" | "delete" | "discard";

export interface ParticleSettings {
  count: number;
  // Degrees of random deviation from the even angle.
  deviation: number;
  minDistance: number;
  maxDistance: number;
  // Seconds between one particle and the next.
  stagger: number;
  // Seconds a particle flies.
  duration: number;
  size: number;
  // Round and square particles at random, else round only.
  mixedShapes: boolean;
}

export interface RippleSettings {
  // Each ring: how far it grows, in how many seconds, after how long.
  rings: { scale: number; duration: number; delay: number }[];
}

interface Preset {
  color: string;
  secondaryColor?: string;
  particleColors: readonly string[];
  sound: ConfirmationSound;
  closeDelay: number;
  exitDelay: number;
  display: ConfirmationDisplay;
}

export const CONFIRMATION_PRESETS: Record<ConfirmationVariant, Preset> = {
  default: {
    color: "#10b981",
    particleColors: ["#3b82f6", "#10b981", "#f59e0b", "#1d4ed8", "#ec4899", "#06b6d4"],
    sound: "save",
    closeDelay: 2200,
    exitDelay: 0,
    display: "card",
  },
  warning: {
    color: "#f59e0b",
    particleColors: ["#f59e0b", "#fbbf24", "#fcd34d", "#d97706", "#b45309"],
    sound: "discard",
    closeDelay: 2000,
    exitDelay: 0,
    display: "card",
  },
  danger: { color: "#ef4444", particleColors: [], sound: "delete", closeDelay: 1500, exitDelay: 400, display: "icon" },
  info: {
    color: "#3b82f6",
    secondaryColor: "#60A5FA",
    particleColors: ["#3b82f6", "#60A5FA", "#10b981", "#f59e0b", "#ec4899", "#8b5cf6", "#06b6d4", "#1d4ed8"],
    sound: "save",
    closeDelay: 2500,
    exitDelay: 500,
    display: "icon",
  },
};

const CARD_PARTICLES: ParticleSettings = { count: 24, deviation: 5, minDistance: 80, maxDistance: 140, stagger: 0.02, duration: 1.2, size: 8, mixedShapes: false };
const WARNING_PARTICLES: ParticleSettings = { count: 20, deviation: 6, minDistance: 60, maxDistance: 110, stagger: 0.025, duration: 1.2, size: 8, mixedShapes: false };
const CARD_RIPPLES: RippleSettings = { rings: [{ scale: 2.5, duration: 0.8, delay: 0.2 }] };
const ICON_RIPPLES: RippleSettings = {
  rings: [
    { scale: 2.2, duration: 1, delay: 0 },
    { scale: 2.5, duration: 1.3, delay: 0 },
  ],
};

export interface Particle {
  angle: number;
  distance: number;
  delay: number;
  color: string;
  square: boolean;
}

// The burst of one opening: even angles, each moved by a random deviation,
// at a random distance, each a little later than the one before.
export function burst(settings: ParticleSettings, colors: readonly string[], random: () => number = Math.random): Particle[] {
  if (colors.length === 0) return [];
  return Array.from({ length: settings.count }, (_, index) => ({
    angle: (index * 360) / settings.count + (random() * 2 - 1) * settings.deviation,
    distance: settings.minDistance + random() * (settings.maxDistance - settings.minDistance),
    delay: index * settings.stagger,
    color: colors[index % colors.length] ?? colors[0] ?? "#10b981",
    square: settings.mixedShapes && random() < 0.5,
  }));
}

export interface ConfirmationDialogProps {
  open: boolean;
  onClose?: () => void;
  onConfirm?: () => void;
  title?: string;
  description?: string;
  variant?: ConfirmationVariant;
  display?: ConfirmationDisplay;
  color?: string;
  secondaryColor?: string;
  particleColors?: readonly string[];
  particles?: Partial<ParticleSettings>;
  ripples?: RippleSettings;
  sound?: ConfirmationSound | null;
  closeDelay?: number;
  exitDelay?: number;
  icon?: ReactNode;
  backdrop?: boolean;
  iconSize?: number;
  guard?: boolean;
}

type Stage = "waiting" | "shown" | "hidden";

// How long an opening waits for its two frames before it draws anyway.
const HELD_FRAMES_WAIT_MS = 3_000;

function CheckMark() {
  return (
    <svg viewBox="0 0 24 24" width="50%" height="50%" aria-hidden="true">
      <path className="confirm-check" d="M5 12.5l4.5 4.5L19 7.5" fill="none" style={{ stroke: "var(--text-on-color)" }} strokeWidth="2.5" strokeLinecap="round" strokeLinejoin="round" />
    </svg>
  );
}

function WarningMark() {
  return (
    <svg viewBox="0 0 24 24" width="50%" height="50%" aria-hidden="true">
      <path d="M12 3.5L22 20.5H2z" fill="none" style={{ stroke: "var(--text-on-color)" }} strokeWidth="2" strokeLinejoin="round" />
      <path d="M12 10v5M12 17.5v.5" style={{ stroke: "var(--text-on-color)" }} strokeWidth="2" strokeLinecap="round" />
    </svg>
  );
}

export function ConfirmationDialog(props: ConfirmationDialogProps) {
  const variant = props.variant ?? "default";
  const preset = CONFIRMATION_PRESETS[variant];
  const display = props.display ?? preset.display;
  const guard = props.guard ?? display === "icon";
  const closeDelay = props.closeDelay ?? preset.closeDelay;
  const exitDelay = props.exitDelay ?? preset.exitDelay;
  const sound = props.sound === undefined ? preset.sound : props.sound;
  const color = props.color ?? preset.color;
  const iconSize = props.iconSize ?? (display === "card" ? 100 : 80);
  const particleColors = props.particleColors ?? preset.particleColors;
  const particleSettings: ParticleSettings = { ...(variant === "warning" ? WARNING_PARTICLES : CARD_PARTICLES), ...props.particles };
  const ripples = props.ripples ?? (display === "card" ? CARD_RIPPLES : ICON_RIPPLES);

  // The open flag's rises, followed during render: each one is an opening.
  const [wasOpen, setWasOpen] = useState(props.open);
  const [stage, setStage] = useState<Stage>(props.open ? "waiting" : "hidden");
  const [particles, setParticles] = useState<Particle[]>([]);
  if (props.open !== wasOpen) {
    setWasOpen(props.open);
    setStage(props.open ? "waiting" : "hidden");
  }

  // What the running opening reads when its timers fire.
  const latest = useRef({ onClose: props.onClose ?? props.onConfirm, sound, closeDelay, exitDelay, guard, particleSettings, particleColors });
  useEffect(() => {
    latest.current = { onClose: props.onClose ?? props.onConfirm, sound, closeDelay, exitDelay, guard, particleSettings, particleColors };
  });

  useEffect(() => {
    if (!props.open) return undefined;
    const run = latest.current;
    const timers: ReturnType<typeof setTimeout>[] = [];
    // The close delay runs from the drawing: frames held back (a window
    // just given back by a dialog) must not close it before it shows. A
    // window that draws no frame at all still gets it after a moment.
    let started = false;
    const start = () => {
      if (started) return;
      started = true;
      cancelAnimationFrame(frame);
      if (run.sound) uiSounds[run.sound]();
      setParticles(burst(run.particleSettings, run.particleColors));
      setStage("shown");
      timers.push(
        setTimeout(() => {
          setStage("hidden");
          if (run.guard) timers.push(setTimeout(() => latest.current.onClose?.(), run.exitDelay));
          else latest.current.onClose?.();
        }, run.closeDelay),
      );
    };
    let frame = requestAnimationFrame(() => {
      frame = requestAnimationFrame(start);
    });
    timers.push(setTimeout(start, HELD_FRAMES_WAIT_MS));
    return () => {
      cancelAnimationFrame(frame);
      for (const timer of timers) clearTimeout(timer);
    };
  }, [props.open]);

  if (stage !== "shown") return null;
  const iconStyle: CSSProperties = {
    width: `${iconSize}px`,
    height: `${iconSize}px`,
    background: (props.secondaryColor ?? preset.secondaryColor) ? `linear-gradient(135deg, ${color}, ${props.secondaryColor ?? preset.secondaryColor ?? color})` : color,
  };
  const icon = (
    <div className="confirm-icon-zone">
      {ripples.rings.map((ring, index) => (
        <span
          key={index}
          className="confirm-ripple"
          style={
            {
              width: `${iconSize}px`,
              height: `${iconSize}px`,
              borderColor: color,
              "--ripple-scale": ring.scale,
              animationDuration: `${ring.duration}s`,
              animationDelay: `${ring.delay}s`,
            } as CSSProperties
          }
        />
      ))}
      {particles.map((particle, index) => (
        <span
          key={index}
          className={particle.square ? "confirm-particle confirm-particle-square" : "confirm-particle"}
          style={
            {
              width: `${particleSettings.size}px`,
              height: `${particleSettings.size}px`,
              background: particle.color,
              "--particle-x": `${Math.cos((particle.angle * Math.PI) / 180) * particle.distance}px`,
              "--particle-y": `${Math.sin((particle.angle * Math.PI) / 180) * particle.distance}px`,
              animationDuration: `${particleSettings.duration}s`,
              animationDelay: `${particle.delay}s`,
            } as CSSProperties
          }
        />
      ))}
      <div className="confirm-icon" style={iconStyle}>
        {props.icon ?? (variant === "warning" ? <WarningMark /> : <CheckMark />)}
      </div>
    </div>
  );
  const label = props.title ?? props.description ?? "";
  if (display === "icon") {
    return (
      <div className={props.backdrop ? "confirm-layer confirm-backdrop" : "confirm-layer"} role="status" aria-label={label}>
        {icon}
      </div>
    );
  }
  return (
    <div className={props.backdrop === false ? "confirm-layer" : "confirm-layer confirm-backdrop"} role="status">
      <div className="confirm-card">
        {icon}
        {props.title ? <h2 className="confirm-title">{props.title}</h2> : null}
        {props.description ? <p className="confirm-description">{props.description}</p> : null}
      </div>
    </div>
  );
}

export interface SaveValidationProps {
  open: boolean;
  onClose?: () => void;
  title?: string;
  subtitle?: string;
}

// The confirmation after a recording is saved.
export function SaveValidation({ open, onClose, title = uiTexts.saveValidationTitle, subtitle = uiTexts.saveValidationSubtitle }: SaveValidationProps) {
  return (
    <ConfirmationDialog
      open={open}
      onClose={onClose}
      title={title}
      description={subtitle}
      display="card"
      color="#10b981"
      particleColors={CONFIRMATION_PRESETS.default.particleColors}
      particles={{ count: 24, size: 10, minDistance: 80, maxDistance: 140, duration: 1.2, mixedShapes: true }}
      ripples={CARD_RIPPLES}
      sound="save"
      closeDelay={900}
      exitDelay={0}
      guard={false}
    />
  );
}
