// The Lottie player, fetched the first time a page needs it and kept for
// the page's life. It runs on the main thread: the page's policy admits no
// worker built from a blob. Its WebAssembly module is the program's own
// copy, never a download.

export const LOTTIE_WASM_URL = "/dotlottie-player.wasm";

type PlayerModule = typeof import("@lottiefiles/dotlottie-web");

let loading: Promise<PlayerModule> | null = null;

export function loadLottiePlayer(): Promise<PlayerModule> {
  loading ??= import("@lottiefiles/dotlottie-web").then(
    (module) => {
      module.DotLottie.setWasmUrl(LOTTIE_WASM_URL);
      return module;
    },
    (error: unknown) => {
      // A failed fetch of the code may succeed later.
      loading = null;
      throw error;
    },
  );
  return loading;
}
