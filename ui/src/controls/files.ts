export function readFileText(file: File): Promise<string> {
  return file.text();
}

/** The base64 text of a file: the part of its data URL after the first comma. */
export function readFileBase64(file: File): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => {
      const url = String(reader.result ?? "");
      resolve(url.slice(url.indexOf(",") + 1));
    };
    reader.onerror = () => reject(new Error("Error: read failed"));
    reader.readAsDataURL(file);
  });
}
