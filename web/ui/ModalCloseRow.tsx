// The button row under a modal panel that only shows something: its one
// button closes the panel.

export interface ModalCloseRowProps {
  label: string;
  onClose: () => void;
}

export function ModalCloseRow({ label, onClose }: ModalCloseRowProps) {
  return (
    <div className="admin-modal__buttons">
      <button type="button" className="admin-button" onClick={onClose}>
        {label}
      </button>
    </div>
  );
}
