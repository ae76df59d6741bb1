// The summary generations live with the data stores, where the automatic
// summary writes them too.
export { createGenerationStore, useGenerationStore, type Generation } from "../data/generationStore";
