// Filled in by the next change.
export default function UserDetailsPage(props: { userId: string }) {
  return <div data-user={props.userId} />;
}
