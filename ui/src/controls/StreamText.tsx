/** Streamed pieces, each fading in as it arrives; line breaks are kept by the caller's white-space rule. */
export function StreamText({ pieces }: { pieces: string[] }) {
  return (
    <>
      {pieces.map((p, i) => (
        <span key={i} className="stream-token">
          {p}
        </span>
      ))}
    </>
  );
}
