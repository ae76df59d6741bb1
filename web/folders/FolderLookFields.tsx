// A folder's colour swatches and icon choices, as the personal and the
// organisation folder forms both show them; each form keeps its own classes.

import type { CSSProperties, ReactNode } from "react";

import { FOLDER_COLORS, FOLDER_ICONS } from "../data";
import { FolderPictogram } from "../ui/icons";
import { foldersTexts as T } from "./texts";

export interface FolderLook {
  color: string;
  icon: string;
}

export interface FolderLookClasses {
  swatches: string;
  swatch: string;
  icons: string;
  icon?: string;
}

// One swatch or icon: named by its label, pressed while it is the chosen one.
function LookChoice({ label, pressed, className, style, onPick, children }: { label: string; pressed: boolean; className?: string; style?: CSSProperties; onPick: () => void; children: ReactNode }) {
  return (
    <button type="button" title={label} aria-label={label} aria-pressed={pressed} className={className} style={style} onClick={onPick}>
      {children}
    </button>
  );
}

export function FolderLookFields({ look, classes, onChange }: { look: FolderLook; classes: FolderLookClasses; onChange: (look: FolderLook) => void }) {
  return (
    <>
      <fieldset className={classes.swatches}>
        <legend>{T.colorLabel}</legend>
        {FOLDER_COLORS.map((color) => (
          <LookChoice
            key={color.value}
            label={color.label}
            pressed={look.color === color.value}
            className={classes.swatch}
            style={{ background: color.value }}
            onPick={() => onChange({ ...look, color: color.value })}
          >
            {look.color === color.value ? "✓" : ""}
          </LookChoice>
        ))}
      </fieldset>
      <fieldset className={classes.icons}>
        <legend>{T.iconLabel}</legend>
        {FOLDER_ICONS.map((icon) => (
          <LookChoice key={icon.key} label={icon.label} pressed={look.icon === icon.key} className={classes.icon} onPick={() => onChange({ ...look, icon: icon.key })}>
            <FolderPictogram icon={icon.key} />
          </LookChoice>
        ))}
      </fieldset>
    </>
  );
}
