// The two buttons under a dialog's form: cancel, and the one that sends (a
// submit button of the form when it has no click of its own). Both wait
// while the form is busy.

export interface DialogFooterButtonsProps {
  cancel: string;
  onCancel: () => void;
  confirm: string;
  onConfirm?: () => void;
  busy: boolean;
  // The form is not ready to send.
  blocked?: boolean;
}

export function DialogFooterButtons({ cancel, onCancel, confirm, onConfirm, busy, blocked = false }: DialogFooterButtonsProps) {
  return (
    <div className="admin-modal__buttons">
      <button type="button" className="admin-button" onClick={onCancel} disabled={busy}>
        {cancel}
      </button>
      <button type={onConfirm ? "button" : "submit"} className="admin-button admin-button--primary" disabled={busy || blocked} onClick={onConfirm}>
        {confirm}
      </button>
    </div>
  );
}
