// Two of happy-dom's departures from a browser that DOMPurify trips over,
// mended for the tests that sanitise (import this before the first
// sanitising call):
// - Node.prototype's own nodeName getter answers "" (each node class carries
//   the real one), and DOMPurify reads names through that getter so that a
//   form's "nodeName" field cannot fool it: every element would be nameless
//   and disallowed.
// - Its NodeIterator loses its place when the node it stands on is removed,
//   and DOMPurify removes nodes while it walks: everything after the first
//   removal would go unchecked. A browser's iterator steps back to the node
//   before the removed one; this one does the same.

type Getter = (this: unknown) => unknown;
const getterOf = (owner: object, name: string): Getter | undefined => {
  const descriptor: { get?: Getter } | undefined = Object.getOwnPropertyDescriptor(owner, name);
  return descriptor?.get;
};
const base = getterOf(Node.prototype, "nodeName");

Object.defineProperty(Node.prototype, "nodeName", {
  configurable: true,
  get(this: Node): string {
    for (let proto = Object.getPrototypeOf(this) as object | null; proto && proto !== Node.prototype; proto = Object.getPrototypeOf(proto) as object | null) {
      const own = getterOf(proto, "nodeName");
      if (own) return own.call(this) as string;
    }
    return (base?.call(this) as string | undefined) ?? "";
  },
});

// The node after `node` in document order, inside `root`.
function following(node: Node, root: Node): Node | null {
  if (node.firstChild) return node.firstChild;
  for (let at: Node | null = node; at && at !== root; at = at.parentNode) {
    if (at.nextSibling) return at.nextSibling;
  }
  return null;
}

const shows = (node: Node, whatToShow: number) => (whatToShow & (1 << (node.nodeType - 1))) !== 0;

class RemovalSafeIterator {
  private reference: Node | null = null;
  private before: Node | null = null;

  constructor(
    readonly root: Node,
    readonly whatToShow: number,
  ) {}

  nextNode(): Node | null {
    let at: Node | null;
    if (!this.reference) at = this.root;
    else if (this.root.contains(this.reference)) at = following(this.reference, this.root);
    else at = this.before ? following(this.before, this.root) : this.root.firstChild;
    while (at && !shows(at, this.whatToShow)) at = following(at, this.root);
    if (at) {
      // The node before the new reference in document order, to step back to.
      this.before = this.reference && this.root.contains(this.reference) ? this.reference : this.before;
      this.reference = at;
    }
    return at;
  }
}

// The global Document is not the class of happy-dom's documents: patch the
// prototype the document itself takes the method from.
let owner = Object.getPrototypeOf(document) as Document | null;
while (owner && !Object.hasOwn(owner, "createNodeIterator")) owner = Object.getPrototypeOf(owner) as Document | null;
if (!owner) throw new Error("no createNodeIterator to mend");
owner.createNodeIterator = function (root: Node, whatToShow = 0xffffffff) {
  return new RemovalSafeIterator(root, whatToShow) as unknown as NodeIterator;
};

export {};
