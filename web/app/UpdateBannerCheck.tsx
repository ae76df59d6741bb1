// A page outside the navigation that holds the update banner on its own,
// for the real window's update check. Nothing links to it.

import { lazy, Suspense } from "react";

import { loadUpdateBanner } from "../frame";

const UpdateBanner = lazy(loadUpdateBanner);

export default function UpdateBannerCheck() {
  return (
    <main>
      <h1>Mise à jour</h1>
      <Suspense fallback={null}>
        <UpdateBanner />
      </Suspense>
    </main>
  );
}
