import { MyTemplates } from "./MyTemplates";

export default function TemplatesPage() {
  return <MyTemplates />;
}
