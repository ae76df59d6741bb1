// Pictograms shared by several pages; they decorate, so screen readers skip them.

interface IconProps {
  // Pixels, or "1em" to follow the text around it.
  size?: number | string;
  className?: string;
}

function Icon({ size = 24, className, children, name }: IconProps & { children: React.ReactNode; name?: string }) {
  return (
    <svg
      data-pictogram={name}
      width={size}
      height={size}
      viewBox="0 0 24 24"
      fill="none"
      stroke="currentColor"
      strokeWidth="2"
      strokeLinecap="round"
      strokeLinejoin="round"
      className={className}
      aria-hidden="true"
      focusable="false"
    >
      {children}
    </svg>
  );
}

// A pictogram of its own name, drawn once.
function pictogram(drawing: React.ReactNode) {
  return function Pictogram(props: IconProps) {
    return <Icon {...props}>{drawing}</Icon>;
  };
}

const PERSON = (
  <>
    <circle cx="12" cy="8" r="4" />
    <path d="M4 21c0-4.4 3.6-8 8-8s8 3.6 8 8" />
  </>
);
const FOLDER = <path d="M3 7a2 2 0 0 1 2-2h4l2 2h8a2 2 0 0 1 2 2v8a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2z" />;

export const PersonIcon = pictogram(PERSON);

export const FolderPlusIcon = pictogram(
  <>
    {FOLDER}
    <path d="M12 10v6M9 13h6" />
  </>,
);

export const LightBulbIcon = pictogram(
  <>
    <path d="M9 18h6M10 21h4" />
    <path d="M12 3a6 6 0 0 0-3.5 10.9c.6.5 1 1.2 1 2.1h5c0-.9.4-1.6 1-2.1A6 6 0 0 0 12 3z" />
  </>,
);

export const DocumentIcon = pictogram(
  <>
    <path d="M14 3H7a2 2 0 0 0-2 2v14a2 2 0 0 0 2 2h10a2 2 0 0 0 2-2V8z" />
    <path d="M14 3v5h5M9 13h6M9 17h4" />
  </>,
);

// The link of the text editor's tool bar.
export const LinkIcon = pictogram(
  <>
    <path d="M10 14a4 4 0 0 0 5.7 0l3-3a4 4 0 0 0-5.7-5.7l-1 1" />
    <path d="M14 10a4 4 0 0 0-5.7 0l-3 3a4 4 0 0 0 5.7 5.7l1-1" />
  </>,
);

// Two sheets, one over the other: copy to the clipboard.
export const CopyIcon = pictogram(
  <>
    <rect x="9" y="9" width="11" height="11" rx="2" />
    <path d="M15 9V6a2 2 0 0 0-2-2H6a2 2 0 0 0-2 2v7a2 2 0 0 0 2 2h3" />
  </>,
);

export const CheckIcon = pictogram(<path d="M5 12.5l4.5 4.5L19 7.5" />);

// A folder's pictogram, by its icon key.
const FOLDER_DRAWINGS: Partial<Record<string, React.ReactNode>> = {
  folder: FOLDER,
  star: <path d="M12 3l2.8 5.7 6.2.9-4.5 4.4 1.1 6.2L12 17.3l-5.6 2.9 1.1-6.2L3 9.6l6.2-.9z" />,
  work: (
    <>
      <rect x="3" y="7" width="18" height="13" rx="2" />
      <path d="M9 7V5a2 2 0 0 1 2-2h2a2 2 0 0 1 2 2v2M3 13h18" />
    </>
  ),
  person: PERSON,
  assignment: (
    <>
      <rect x="5" y="4" width="14" height="17" rx="2" />
      <path d="M9 2h6v4H9zM9 11h6M9 15h6" />
    </>
  ),
  priority_high: <path d="M12 3l10 18H2zM12 10v5M12 18v.5" />,
  archive: (
    <>
      <rect x="3" y="4" width="18" height="5" rx="1" />
      <path d="M5 9v10a2 2 0 0 0 2 2h10a2 2 0 0 0 2-2V9M10 13h4" />
    </>
  ),
  favorite: <path d="M12 20s-7-4.4-9-9a4.5 4.5 0 0 1 9-3 4.5 4.5 0 0 1 9 3c-2 4.6-9 9-9 9z" />,
};

// An empty or unknown key shows the folder.
export function FolderPictogram({ icon, size = "1em", className }: IconProps & { icon: string | null | undefined }) {
  const key = icon && FOLDER_DRAWINGS[icon] ? icon : "folder";
  return (
    <Icon size={size} className={className} name={key}>
      {FOLDER_DRAWINGS[key]}
    </Icon>
  );
}
