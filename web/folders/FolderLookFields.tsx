// A folder's colour swatches and icon choices, as the personal and the
// organisation folder forms both show them; each form keeps its own classes.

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

export function FolderLookFields({ look, classes, onChange }: { look: FolderLook; classes: FolderLookClasses; onChange: (look: FolderLook) => void }) {
  return (
    <>
      <fieldset className={classes.swatches}>
        <legend>{T.colorLabel}</legend>
        {FOLDER_COLORS.map((color) => (
          <button
            key={color.value}
            type="button"
            title={color.label}
            aria-label={color.label}
            aria-pressed={look.color === color.value}
            className={classes.swatch}
            style={{ background: color.value }}
            onClick={() => onChange({ ...look, color: color.value })}
          >
            {look.color === color.value ? "✓" : ""}
          </button>
        ))}
      </fieldset>
      <fieldset className={classes.icons}>
        <legend>{T.iconLabel}</legend>
        {FOLDER_ICONS.map((icon) => (
          <button
            key={icon.key}
            type="button"
            title={icon.label}
            aria-label={icon.label}
            aria-pressed={look.icon === icon.key}
            className={classes.icon}
            onClick={() => onChange({ ...look, icon: icon.key })}
          >
            <FolderPictogram icon={icon.key} />
          </button>
        ))}
      </fieldset>
    </>
  );
}
