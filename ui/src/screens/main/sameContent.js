// Whether two loaded values (plain JSON data) hold the same content, so that
// a refresh finding what is shown can keep the shown object and render nothing.
export function sameContent(a, b) {
  return JSON.stringify(a) === JSON.stringify(b);
}
