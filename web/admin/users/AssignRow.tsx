// The row under an actions tab's form: its one button, which waits while
// the assignment runs.

export interface AssignRowProps {
  busy: boolean;
  label: string;
  busyLabel: string;
  onAssign: () => void;
}

export function AssignRow({ busy, label, busyLabel, onAssign }: AssignRowProps) {
  return (
    <div className="admin-toolbar">
      <button type="button" className="admin-button admin-button--primary" disabled={busy} onClick={onAssign}>
        {busy ? busyLabel : label}
      </button>
    </div>
  );
}
