import { expect, it, vi } from "vitest";

const setWasmUrl = vi.fn();
let imports = 0;
vi.mock("@lottiefiles/dotlottie-web", () => {
  imports++;
  return { DotLottie: { setWasmUrl } };
});

it("the player is fetched once for the page's life, told where its own WebAssembly module is", async () => {
  const { loadLottiePlayer, LOTTIE_WASM_URL } = await import("../../ui/lottiePlayer");
  const [first, second] = await Promise.all([loadLottiePlayer(), loadLottiePlayer()]);
  const third = await loadLottiePlayer();
  expect(first).toBe(second);
  expect(third).toBe(first);
  expect(imports).toBe(1);
  expect(setWasmUrl.mock.calls).toEqual([["/dotlottie-player.wasm"]]);
  expect(LOTTIE_WASM_URL).toBe("/dotlottie-player.wasm");
});
