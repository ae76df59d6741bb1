// A form as a multipart/form-data body made of the form's own pieces: the
// files stay Blobs, nothing is read here.
//
// The web view cannot read a form holding a file as a request body (a
// Request or Response made of it refuses to give its bytes), while the
// program's HTTP plug-in needs those bytes; a Blob of the same pieces it
// reads well.

export interface MultipartBody {
  body: Blob;
  contentType: string;
}

// Quotes and line breaks of a name or file name, escaped as browsers do.
const escapeName = (text: string): string => text.replace(/"/g, "%22").replace(/\r/g, "%0D").replace(/\n/g, "%0A");

function newBoundary(): string {
  const bytes = new Uint8Array(12);
  crypto.getRandomValues(bytes);
  return `----vantrel-form-${Array.from(bytes, (byte) => byte.toString(16).padStart(2, "0")).join("")}`;
}

export function multipartBody(form: FormData, boundary: string = newBoundary()): MultipartBody {
  const pieces: BlobPart[] = [];
  for (const [name, value] of form.entries()) {
    if (typeof value === "string") {
      pieces.push(`--${boundary}\r\nContent-Disposition: form-data; name="${escapeName(name)}"\r\n\r\n`, value, "\r\n");
      continue;
    }
    const type = value.type || "application/octet-stream";
    pieces.push(`--${boundary}\r\nContent-Disposition: form-data; name="${escapeName(name)}"; filename="${escapeName(value.name)}"\r\n` + `Content-Type: ${type}\r\n\r\n`, value, "\r\n");
  }
  pieces.push(`--${boundary}--\r\n`);
  return { body: new Blob(pieces), contentType: `multipart/form-data; boundary=${boundary}` };
}
