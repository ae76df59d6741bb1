// A popup that a press anywhere outside its box closes, for as long as it
// is open (its state's setter is told false).

import { useEffect, type RefObject } from "react";

export function usePressOutside(open: boolean, box: RefObject<Element | null>, setOpen: (open: boolean) => void, press: "pointerdown" | "mousedown" = "pointerdown"): void {
  useEffect(() => {
    if (!open) return undefined;
    const outside = (event: Event) => {
      if (box.current && !box.current.contains(event.target as Node)) setOpen(false);
    };
    document.addEventListener(press, outside);
    return () => document.removeEventListener(press, outside);
  }, [open, box, setOpen, press]);
}
